// locale: the user's current locale (its language name) and catalogs.
// The language comes from the host's LC_ALL, LC_MESSAGES or LANG, reported by the
// platform's Latin-1 language names ("english", "deutsch", "türkçe", ...).
#pragma once

#include "exec/exec.h"

struct Locale {
    STRPTR loc_LocaleName;    // e.g. "tr_TR"
    STRPTR loc_LanguageName;  // e.g. "türkçe" (Latin-1 bytes)
    STRPTR loc_PrefLanguages[10];
    uint32 loc_Flags;
    uint32 loc_CodeSet;
};

struct Catalog {
    Node cat_Link;
    uint16 cat_Pad;
    STRPTR cat_Language;
    uint32 cat_CodeSet;
    uint16 cat_Version;
    uint16 cat_Revision;
};

#define OC_Dummy (TAG_USER + 0x90000)
#define OC_BuiltInLanguage (OC_Dummy + 1)
#define OC_Language (OC_Dummy + 2)
#define OC_BuiltInCodeSet (OC_Dummy + 3)
#define OC_Version (OC_Dummy + 4)
#define OC_CodeSet (OC_Dummy + 5)  // wanted code set; a catalog in another set is not opened

struct LocaleIFace {
    Interface Data;

    // Null name: the current locale. Answers null when the host sets no locale
    // (no LC_ALL/LC_MESSAGES/LANG, or "C"/"POSIX").
    Locale *OpenLocale(CONST_STRPTR name);
    void CloseLocale(Locale *locale);

    // Catalogs are files LOCALE:Catalogs/<language>/<name>; null when none fits.
    // The language is OC_Language, else the locale's preferred languages; a
    // language equal to OC_BuiltInLanguage opens nothing (the caller's own
    // strings are that language). The file is text, one entry per line:
    //   <id>=<text>      the string for a number (escapes "\n" and "\\")
    //   #codeset <n>     the code set of the texts (default 106, UTF-8)
    //   # ...            a comment
    // Texts are handed out as the file holds them.
    Catalog *OpenCatalogA(Locale *locale, CONST_STRPTR name, const TagItem *tags);
    template <typename... A>
    Catalog *OpenCatalog(Locale *locale, CONST_STRPTR name, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return OpenCatalogA(locale, name, p.items);
    }
    void CloseCatalog(Catalog *catalog);
    CONST_STRPTR GetCatalogStr(const Catalog *catalog, int32 id, CONST_STRPTR default_string);
};
