// dos's ReadArgs: command lines by template, from a buffer or the program's
// own arguments.
#include "dos/dos_internal.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <strings.h>

namespace {

// Matches the words of a command line against a template and fills the caller's array, one element
// per template item. parse_template builds the items; the words come from the RDArgs buffer
// through split_words, or from the program's own arguments. ReadArgs keeps the matched strings in
// a heap vector hung on RDA_DAList, and the array points into it. Those pointers hold until
// FreeArgs is called on the returned record.
const int32 RDAF_OWN_RECORD = 1;  // FreeArgs also frees the RDArgs

// An item's position in the template is also its index in the caller's array.
struct TemplateItem {
    std::vector<std::string> names;  // the keyword and its aliases
    bool keyword = false, sw = false, required = false;
};

// "FROM/A,TO=DEST/K,ALL/S" gives three items: FROM required, TO with alias DEST needing its
// keyword, and the switch ALL. A null or empty template still gives one unnamed item, so the array
// needs at least one element.
std::vector<TemplateItem> parse_template(const char *tmpl) {
    std::vector<TemplateItem> items;
    std::string all = tmpl ? tmpl : "";
    size_t start = 0;
    // The <= lets a trailing comma produce a last, empty item.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        TemplateItem item;
        size_t slash = piece.find('/');
        std::string names = piece.substr(0, slash);
        // s stands on a slash and the letter follows it; a slash at the very end has no letter and
        // stops the loop.
        for (size_t s = slash; s != std::string::npos && s + 1 < piece.size(); s = piece.find('/', s + 1)) {
            char m = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[s + 1])));
            item.keyword |= m == 'K';
            item.sw |= m == 'S';
            item.required |= m == 'A';
        }
        size_t p = 0;
        while (p <= names.size()) {
            size_t eq = names.find('=', p);
            item.names.push_back(names.substr(p, eq == std::string::npos ? std::string::npos : eq - p));
            if (eq == std::string::npos)
                break;
            p = eq + 1;
        }
        items.push_back(item);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

}  // namespace

// Quotes may open and close inside a word, and a backslash escapes only between them: say "a
// \"b\"" c gives say, a "b" and c. A pair of empty quotes yields an empty word, and an unclosed
// quote runs to the end of the line.
std::vector<std::string> dos_host::split_words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            i++;
        if (i >= line.size())
            break;
        std::string word;
        bool quoted = false;
        for (; i < line.size(); i++) {
            char c = line[i];
            if (quoted && c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
                break;
            } else {
                word += c;
            }
        }
        words.push_back(word);
    }
    return words;
}

namespace {

// The kernel ends each argument with a NUL, so the words arrive already split and quotes in them
// are plain characters. Empty arguments are kept. An unreadable file gives no words.
std::vector<std::string> program_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty())
        args.erase(args.begin());  // the program's name
    return args;
}

// Case is ignored and the first matching item wins. Empty names are skipped so that an empty word
// does not select an unnamed item.
int find_keyword(const std::vector<TemplateItem> &items, const std::string &word) {
    for (size_t i = 0; i < items.size(); i++)
        for (const std::string &n : items[i].names)
            if (!n.empty() && strcasecmp(n.c_str(), word.c_str()) == 0)
                return static_cast<int>(i);
    return -1;
}

}  // namespace

// Elements for items not given are left untouched, so the caller sets its defaults beforehand. On
// failure the result is null, yet switches seen before the error may already be stored.
RDArgs *DOSIFace::ReadArgs(CONST_STRPTR tmpl, uintptr_t *array, RDArgs *rdargs) {
    std::vector<TemplateItem> items = parse_template(tmpl);
    std::vector<std::string> words;
    if (rdargs && rdargs->RDA_Source.CS_Buffer) {
        std::string line(rdargs->RDA_Source.CS_Buffer,
                         static_cast<size_t>(std::max<int32>(0, rdargs->RDA_Source.CS_Length)));
        // Only the first line of the buffer is read; a negative length counts as empty.
        words = dos_host::split_words(line.substr(0, line.find('\n')));
    } else {
        words = program_arguments();
    }

    auto *values = new std::vector<std::string>();
    // Each word yields at most one value, so this capacity suffices.
    values->reserve(words.size());
    std::vector<int> filled(items.size(), 0);
    std::vector<std::pair<size_t, size_t>> stores;  // item, index into values
    int32 error = 0;
    for (size_t w = 0; w < words.size() && !error; w++) {
        std::string word = words[w];
        std::string value;
        bool inline_value = false;
        size_t eq = word.find('=');
        int k = find_keyword(items, word);
        // The whole word is tried first, then the part before "=". That form is taken only for a
        // /K item; otherwise the complete word, "=" included, goes on as a positional value.
        if (k < 0 && eq != std::string::npos) {
            k = find_keyword(items, word.substr(0, eq));
            if (k >= 0 && items[static_cast<size_t>(k)].keyword) {
                value = word.substr(eq + 1);
                inline_value = true;
            } else {
                k = -1;
            }
        }
        if (k >= 0) {
            const TemplateItem &item = items[static_cast<size_t>(k)];
            if (item.sw) {
                filled[static_cast<size_t>(k)] = 1;
                array[k] = 1;
                continue;
            }
            if (!inline_value) {
                if (w + 1 >= words.size()) {
                    error = ERROR_KEY_NEEDS_ARG;
                    break;
                }
                // The next word is consumed as the value even if it is itself a keyword.
                value = words[++w];
            }
            values->push_back(value);
            stores.push_back({static_cast<size_t>(k), values->size() - 1});
            filled[static_cast<size_t>(k)] = 1;
            continue;
        }
        // A positional item: the first one that takes words without a keyword.
        int slot = -1;
        // Items already given by name are passed over: with "FROM,TO" and the words TO x y, TO
        // gets x and FROM gets y.
        for (size_t i = 0; i < items.size() && slot < 0; i++)
            if (!items[i].keyword && !items[i].sw && !filled[i])
                slot = static_cast<int>(i);
        if (slot < 0) {
            error = ERROR_TOO_MANY_ARGS;
            break;
        }
        values->push_back(word);
        stores.push_back({static_cast<size_t>(slot), values->size() - 1});
        filled[static_cast<size_t>(slot)] = 1;
    }
    for (size_t i = 0; i < items.size() && !error; i++)
        if (items[i].required && !filled[i])
            error = ERROR_REQUIRED_ARG_MISSING;
    if (error) {
        delete values;
        dos_host::set_error(error);
        return nullptr;
    }
    // Pointers are taken only once the vector has stopped growing. A repeated keyword has several
    // entries, and the last one stands.
    for (auto &s : stores)
        array[s.first] = reinterpret_cast<uintptr_t>((*values)[s.second].c_str());
    RDArgs *result = rdargs;
    if (!result) {
        result = new RDArgs();
        // The flag marks a record made here, so that FreeArgs deletes it and leaves a caller's
        // record alone.
        result->RDA_Flags = RDAF_OWN_RECORD;
    }
    result->RDA_DAList = values;
    return result;
}

// Frees the strings the array points to, so the caller must be done with them. In a caller's own
// record the list becomes null, and a second call on it does nothing.
void DOSIFace::FreeArgs(RDArgs *rdargs) {
    if (!rdargs)
        return;
    delete static_cast<std::vector<std::string> *>(rdargs->RDA_DAList);
    rdargs->RDA_DAList = nullptr;
    if (rdargs->RDA_Flags & RDAF_OWN_RECORD)
        delete rdargs;
}
