// The editor's texts: built-in table, catalog lookup and conversion to the
// display's character set.
#include "editor/texts.h"

#include "exec/exec.h"
#include "locale/locale.h"
#include "text/charset.h"
#include "text/strbuf.h"

#include <cstring>

namespace {

// Code sets of catalogs, as locale numbers them.
const uint32 CODESET_LATIN1 = 4;
const uint32 CODESET_LATIN5 = 12;
const uint32 CODESET_UTF8 = 106;

// The position is the text's id, used by the TXT_ names and as the string number in the catalog.
// Inserting a line in the middle shifts the ids after it, and an entry left out at the end would
// be a null that converted() passes to strlen.
const char *const BUILTIN[TEXT_COUNT] = {
    "Markdown preferences",
    "Settings of markdown.datatype",
    "Text",
    "TrueType fonts and emoji",
    "Text font",
    "Code font",
    "Emoji font",
    "Size",
    "Character set",
    "As the system's language",
    "Latin-1 (ISO-8859-1)",
    "Latin-5 (ISO-8859-9, Turkish)",
    "Links and pictures",
    "Load pictures from the web",
    "Links to programs",
    "Ask before starting them",
    "Never start them",
    "Start them at once",
    "Web browser",
    "E-mail program",
    "The browser and the e-mail program are used when\nopenurl.library is not installed or cannot open a link.",
    "Choose a TrueType font",
    "Choose a program",
    "The settings apply to documents opened afterwards.",
    "_Save",
    "_Use",
    "_Cancel",
    "Project",
    "About...",
    "Quit",
    "Edit",
    "Reset to defaults",
    "Last saved",
    "Restore",
    "Settings",
    "MUI...",
    "About",
    "Sorvanet %s\nSettings of markdown.datatype\nA companion of the chat client Tolvek.",
    "OK",
    "Cannot write %s.",
    "Web and e-mail links open in the programs chosen in Prefs/URL.",
    "_Prefs/URL...",
    "Cannot start %s.",
};

// Each entry is null or a copy this table owns; null makes ui_text fall back to BUILTIN.
char *g_texts[TEXT_COUNT];
LocaleIFace *g_locale;
Catalog *g_catalog;

// A private copy of the converted text, null when memory ran out.
char *converted(const char *text, int32 from_set, bool from_utf8, int32 to_set) {
    // Conversion goes through UTF-8: a legacy source is first turned into UTF-8, then that into
    // the display's set. With from_utf8 the first step is skipped and from_set is not read.
    StrBuf utf8, out;
    strbuf_init(&utf8);
    strbuf_init(&out);
    const char *source = text;
    uint32 len = static_cast<uint32>(std::strlen(text));
    bool ok = true;
    if (!from_utf8) {
        ok = legacy_to_utf8(from_set, text, len, &utf8);
        source = strbuf_cstr(&utf8);
        len = utf8.len;
    }
    char *copy = nullptr;
    if (ok && utf8_to_legacy(to_set, source, len, &out)) {
        // The copy outlives the two buffers, which are released on every path; the extra byte
        // takes the ending zero.
        copy = static_cast<char *>(IExec->AllocVecTags(out.len + 1, TAG_END));
        if (copy)
            std::memcpy(copy, strbuf_cstr(&out), out.len + 1);
    }
    strbuf_free(&utf8);
    strbuf_free(&out);
    return copy;
}

Catalog *open_catalog(LocaleIFace *ilocale, const char *language) {
    const bool named = language && *language;
    // 0 stands for a request without the OC_CodeSet tag. Language and code set can each be absent,
    // hence the four tag lists below.
    const uint32 codesets[] = {0, CODESET_LATIN5, CODESET_LATIN1};
    for (uint32 codeset : codesets) {
        Catalog *cat = nullptr;
        if (named && codeset)
            cat = ilocale->OpenCatalog(nullptr, "Sorvanet.catalog", OC_BuiltInLanguage, "english",
                                       OC_Language, language, OC_CodeSet, codeset, TAG_END);
        else if (named)
            cat = ilocale->OpenCatalog(nullptr, "Sorvanet.catalog", OC_BuiltInLanguage, "english",
                                       OC_Language, language, TAG_END);
        else if (codeset)
            cat = ilocale->OpenCatalog(nullptr, "Sorvanet.catalog", OC_BuiltInLanguage, "english",
                                       OC_CodeSet, codeset, TAG_END);
        else
            cat = ilocale->OpenCatalog(nullptr, "Sorvanet.catalog", OC_BuiltInLanguage, "english",
                                       TAG_END);
        if (cat)
            return cat;
    }
    // Not an error: locale also answers null when the wanted language is the built-in one, and the
    // caller then uses the built-in texts.
    return nullptr;
}

}  // namespace

const char *builtin_text(int32 id) { return id >= 0 && id < TEXT_COUNT ? BUILTIN[id] : ""; }

void texts_load(LocaleIFace *ilocale, const char *language, int32 charset) {
    // Releases an earlier load first, so a repeated call leaks nothing. ilocale is kept and must
    // stay open until the next texts_free.
    texts_free();
    g_locale = ilocale;
    g_catalog = ilocale ? open_catalog(ilocale, language) : nullptr;
    bool catalog_utf8 = true;
    int32 catalog_set = 0;
    if (g_catalog) {
        // A catalog that is neither UTF-8 nor Latin-5 is read as Latin-1, set 0.
        catalog_utf8 = g_catalog->cat_CodeSet == CODESET_UTF8;
        catalog_set = g_catalog->cat_CodeSet == CODESET_LATIN5 ? 1 : 0;
    }
    for (int32 id = 0; id < TEXT_COUNT; id++) {
        const char *text = BUILTIN[id];
        bool utf8 = true;
        if (g_catalog) {
            // The null default tells a missing string from a translated one. A missing one keeps
            // the built-in text and utf8 = true, so it is not decoded in the catalog's code set.
            const char *found = ilocale->GetCatalogStr(g_catalog, id, nullptr);
            if (found) {
                text = found;
                utf8 = catalog_utf8;
            }
        }
        g_texts[id] = converted(text, catalog_set, utf8, charset);
    }
}

void texts_free(void) {
    // The loop variable is a reference, so the null lands in the table itself and a second call
    // frees nothing twice.
    for (char *&text : g_texts) {
        IExec->FreeVec(text);
        text = nullptr;
    }
    // g_catalog is only set when a locale interface was given, so g_locale is valid here; it is
    // cleared after this use.
    if (g_catalog)
        g_locale->CloseCatalog(g_catalog);
    g_catalog = nullptr;
    g_locale = nullptr;
}

// The pointer stays valid until texts_free or the next texts_load, which frees the copies.
const char *ui_text(int32 id) {
    if (id < 0 || id >= TEXT_COUNT)
        return "";
    return g_texts[id] ? g_texts[id] : BUILTIN[id];
}
