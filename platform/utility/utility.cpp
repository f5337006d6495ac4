// utility: tag-list access and case-insensitive comparison with Latin-1 letters.
#include "utility/utility.h"
#include "host/registry.h"
#include "utility/tagwalk.h"

namespace {

// Publishes the utility library's base and "main" interface through a registry entry, and
// implements the interface's methods. Tag lookups build on the shared walker host::next_tag, and
// both string comparisons fold case through ToUpper.
Library utility_base = {{nullptr, nullptr, NT_LIBRARY, 0, const_cast<char *>("utility.library")},
                        0, 0, 0, 0, 53, 1, "utility.library 53.1", 0, 0};

UtilityIFace utility_iface = {{{{nullptr, nullptr, NT_INTERFACE, 0, const_cast<char *>("main")},
                                &utility_base, 0, 1, 0, "main"}}};

const host::InterfaceEntry utility_interfaces[] = {{"main", 1, &utility_iface.Data}};

}  // namespace

extern const host::LibraryEntry utility_library_entry = {
    "utility.library", 53, &utility_base, utility_interfaces, 1, nullptr, nullptr, nullptr};

TagItem *UtilityIFace::NextTagItem(const TagItem **list) {
    return const_cast<TagItem *>(host::next_tag(list));
}

TagItem *UtilityIFace::FindTagItem(Tag tag, const TagItem *list) {
    // The walk advances this copy, so the caller's list pointer is unchanged.
    const TagItem *state = list;
    while (TagItem *t = NextTagItem(&state))
        if (t->ti_Tag == tag)
            return t;
    return nullptr;
}

uintptr_t UtilityIFace::GetTagData(Tag tag, uintptr_t default_value, const TagItem *list) {
    TagItem *t = FindTagItem(tag, list);
    return t ? t->ti_Data : default_value;
}

uint8 UtilityIFace::ToUpper(uint8 c) {
    // 0xE9 becomes 0xC9. 0xF7 is the division sign, and 0xFF has no capital in Latin-1, so both
    // stay.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<uint8>(c - 0x20);
    return c;
}

uint8 UtilityIFace::ToLower(uint8 c) {
    // Mirrors ToUpper: 0xD7 is the multiplication sign and 0xDF, the sharp s, is already lower
    // case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<uint8>(c + 0x20);
    return c;
}

int32 UtilityIFace::Stricmp(CONST_STRPTR a, CONST_STRPTR b) {
    return Strnicmp(a, b, 0x7FFFFFFF);
}

int32 UtilityIFace::Strnicmp(CONST_STRPTR a, CONST_STRPTR b, int32 length) {
    for (int32 i = 0; i < length; i++) {
        uint8 ca = ToUpper(static_cast<uint8>(a[i]));
        uint8 cb = ToUpper(static_cast<uint8>(b[i]));
        // Compared as unsigned bytes, so accented letters sort after ASCII ones.
        if (ca != cb)
            return static_cast<int32>(ca) - static_cast<int32>(cb);
        // Both strings end here, as the characters were equal; this keeps the loop from reading
        // past the terminators.
        if (!ca)
            return 0;
    }
    return 0;
}
