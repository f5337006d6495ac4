// locale: the host locale (LC_ALL, LC_MESSAGES, LANG) as the platform's
// language names, and catalogs read from LOCALE:Catalogs.
#include "locale/locale.h"
#include "dos/dos_internal.h"
#include "exec/exec_internal.h"
#include "host/registry.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace {

Library locale_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("locale.library")},
                       0, 0, 0, 0, 53, 1, "locale.library 53.1", 0, 0};

LocaleIFace locale_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                              &locale_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry locale_interfaces[] = {{"main", 1, &locale_iface.Data}};

constexpr uint32 kCodeSetLatin1 = 4;
constexpr uint32 kCodeSetUtf8 = 106;

// ISO 639 codes to the platform's language names (Latin-1 bytes).
const struct {
    const char *code;
    // A string literal is split where the next letter would count as another hex digit: "\xE7"
    // followed directly by "ais" would be read as one longer escape.
    const char *name;
} kLanguages[] = {
    {"en", "english"},    {"de", "deutsch"},       {"fr", "fran\xE7" "ais"}, {"tr", "t\xFCrk\xE7" "e"},
    {"it", "italiano"},   {"es", "espa\xF1ol"},    {"nl", "nederlands"},     {"sv", "svenska"},
    {"da", "dansk"},      {"no", "norsk"},         {"nb", "norsk"},          {"nn", "norsk"},
    {"fi", "suomi"},      {"pl", "polski"},        {"cs", "czech"},          {"ru", "russian"},
    {"pt", "portugu\xEAs"}, {"el", "greek"},       {"hu", "magyar"},
};

// OpenLocale hands out the address of loc and CloseLocale casts it back, so loc must stay the
// first member. The strings own the bytes that the pointers in loc refer to and must not change
// once those are set.
struct LocaleRecord {
    Locale loc;  // first: the caller's pointer is the record's
    std::string locale_name;
    std::string language;
};

// The map is filled before the catalog is handed out and left alone afterwards, so texts returned
// by GetCatalogStr stay in place until CloseCatalog.
struct CatalogRecord {
    Catalog cat;  // first
    std::string language;
    std::map<int32, std::string> strings;
};

// The first variable that is set and not empty wins, even when it names no language: with LC_ALL=C
// and LANG=de_DE the answer is "C", and OpenLocale then reports no locale.
const char *host_locale() {
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return nullptr;
}

// After a backslash, n becomes a line feed and another character stands for itself, so "\t" gives
// the letter t. A lone backslash at the end of the text is kept.
std::string unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            i++;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads a catalog file; false when it cannot be opened.
bool read_catalog(const std::string &language, const char *name, CatalogRecord &rec) {
    std::string amiga = "LOCALE:Catalogs/" + language + "/" + name;
    dos_host::Location loc;
    if (dos_host::resolve(amiga.c_str(), loc) != 0)
        return false;
    std::string text;
    if (dos_host::read_regular(dos_host::host_path(loc), text) != 0)
        return false;
    std::istringstream in(text);
    rec.cat.cat_CodeSet = kCodeSetUtf8;
    std::string line;
    while (std::getline(in, line)) {
        // With CRLF line ends getline leaves the \r; unless it goes first, a blank line would not
        // count as empty and texts would end in it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Tested before the general # rule, which would drop the line as a comment. 8 is the
        // length of "#codeset"; strtoul skips the blank before the number.
        if (line.rfind("#codeset", 0) == 0) {
            rec.cat.cat_CodeSet = static_cast<uint32>(std::strtoul(line.c_str() + 8, nullptr, 10));
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        char *end = nullptr;
        long id = std::strtol(line.c_str(), &end, 10);
        // The number must reach right up to the first "=". "12=Open" stops strtol at index 2,
        // where eq is; "12 =Open" stops short of it and the line is ignored.
        if (end != line.c_str() + eq)
            continue;
        // Further "=" signs belong to the text, and a repeated id replaces the earlier entry.
        rec.strings[static_cast<int32>(id)] = unescape(line.substr(eq + 1));
    }
    return true;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes it visible to
// other translation units.
extern const host::LibraryEntry locale_library_entry = {
    "locale.library", 53, &locale_base, locale_interfaces, 1, nullptr, nullptr, nullptr};

Locale *LocaleIFace::OpenLocale(CONST_STRPTR name) {
    const char *value = name ? name : host_locale();
    if (!value || !*value)
        return nullptr;
    std::string full = value;
    // "tr_TR.UTF-8" gives the base "tr_TR", from which the code "tr" is cut below.
    std::string base = full.substr(0, full.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX")
        return nullptr;
    std::string code = base.substr(0, base.find('_'));
    for (auto &c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    auto *rec = new LocaleRecord();
    rec->locale_name = base;
    // Stays in place for a code that the table lacks.
    rec->language = "english";
    for (const auto &l : kLanguages)
        if (code == l.code)
            rec->language = l.name;
    // Zeroes loc alone, since the strings beside it are live objects. The preferred languages
    // after the first stay null, which ends the list for OpenCatalogA.
    std::memset(&rec->loc, 0, sizeof rec->loc);
    rec->loc.loc_LocaleName = rec->locale_name.data();
    rec->loc.loc_LanguageName = rec->language.data();
    rec->loc.loc_PrefLanguages[0] = rec->language.data();
    // "de_DE.UTF-8@euro" yields "utf-8" after lowercasing; a name without a dot yields an empty
    // code set and is reported as Latin-1.
    std::string codeset = full.find('.') != std::string::npos ? full.substr(full.find('.') + 1) : "";
    codeset = codeset.substr(0, codeset.find('@'));
    for (auto &c : codeset)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rec->loc.loc_CodeSet = (codeset == "utf-8" || codeset == "utf8") ? kCodeSetUtf8 : kCodeSetLatin1;
    return &rec->loc;
}

void LocaleIFace::CloseLocale(Locale *locale) { delete reinterpret_cast<LocaleRecord *>(locale); }

Catalog *LocaleIFace::OpenCatalogA(Locale *locale, CONST_STRPTR name, const TagItem *tags) {
    if (!name)
        return nullptr;
    auto *builtin = reinterpret_cast<const char *>(exec_host::tag_data(tags, OC_BuiltInLanguage, 0));
    auto *wanted = reinterpret_cast<const char *>(exec_host::tag_data(tags, OC_Language, 0));
    uint32 codeset = static_cast<uint32>(exec_host::tag_data(tags, OC_CodeSet, 0));

    // Set when the caller passed no locale. The languages array points into it, so it is closed
    // after the search loop.
    Locale *own = nullptr;
    const char *languages[10] = {};
    if (wanted && *wanted) {
        languages[0] = wanted;
    } else {
        Locale *loc = locale;
        if (!loc)
            loc = own = OpenLocale(nullptr);
        if (loc)
            for (int i = 0; i < 10; i++)
                languages[i] = loc->loc_PrefLanguages[i];
    }

    CatalogRecord *found = nullptr;
    for (int i = 0; i < 10 && languages[i] && !found; i++) {
        // Ends the whole search, not just this step: with "deutsch" then "english" preferred and
        // English built in, a missing German catalog gives null and the caller's defaults apply.
        if (builtin && std::strcmp(builtin, languages[i]) == 0)
            break;  // the caller's built-in strings are this language
        // A new record for each language keeps strings of a catalog rejected for its code set out
        // of the next attempt.
        auto *rec = new CatalogRecord();
        std::memset(&rec->cat, 0, sizeof rec->cat);
        if (read_catalog(languages[i], name, *rec) && (!codeset || rec->cat.cat_CodeSet == codeset)) {
            rec->language = languages[i];
            rec->cat.cat_Language = rec->language.data();
            found = rec;
        } else {
            delete rec;
        }
    }
    if (own)
        CloseLocale(own);
    return found ? &found->cat : nullptr;
}

void LocaleIFace::CloseCatalog(Catalog *catalog) { delete reinterpret_cast<CatalogRecord *>(catalog); }

// A null catalog or an unknown id gives back the caller's own pointer, so the result of a failed
// OpenCatalogA can be passed in unchecked.
CONST_STRPTR LocaleIFace::GetCatalogStr(const Catalog *catalog, int32 id, CONST_STRPTR default_string) {
    if (!catalog)
        return default_string;
    auto *rec = reinterpret_cast<const CatalogRecord *>(catalog);
    auto it = rec->strings.find(id);
    return it == rec->strings.end() ? default_string : it->second.c_str();
}
