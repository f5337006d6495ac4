// The built-in languages of the code colouriser: aliases, comment and string
// rules, and the keyword and type vocabularies as hash tables built at compile
// time (so a lookup costs one hash and usually one comparison).
#include "document/code.h"

namespace {

// ---- Compile-time vocabulary tables -----------------------------------------

template <uint32 SLOTS>
struct WordTable {
    // A slot with null text is free. Lookups stop at the first free slot, so at least one has to
    // remain.
    CodeWord slots[SLOTS];
};

// Compares by length and bytes, because the stored text runs on into the rest of its word list and
// has no terminator after the word.
constexpr bool same_word(const char *a, uint32 n, const CodeWord &w) {
    if (w.length != n)
        return false;
    for (uint32 i = 0; i < n; i++)
        if (a[i] != w.text[i])
            return false;
    return true;
}

// Calls f(start, length) for every space-separated word of list.
template <typename F>
constexpr void for_each_word(const char *list, F f) {
    // The callback gets an offset and a length, so no word is copied and the whole walk can run at
    // compile time.
    uint32 i = 0;
    while (list[i]) {
        // Runs of spaces are skipped together, so the doubled or trailing spaces that joined
        // string literals can leave do no harm.
        while (list[i] == ' ')
            i++;
        uint32 start = i;
        while (list[i] && list[i] != ' ')
            i++;
        // Spaces at the end of the list leave i equal to start; without this test they would be
        // passed on as a word of length 0.
        if (i > start)
            f(start, i - start);
    }
}

// A word that stands in both lists is counted twice although it takes one slot, so the result can
// only overstate the need. The size check relies on that: the shell list has 27 words, and 27 * 2
// = 54 fits its 64 slots, with room for up to 32 words.
constexpr uint32 word_count(const char *keywords, const char *types) {
    uint32 n = 0;
    for_each_word(keywords, [&](uint32, uint32) { n++; });
    for_each_word(types, [&](uint32, uint32) { n++; });
    return n;
}

// Guards the vocabulary against words that word_class would refuse to look up. The longest C word,
// "reinterpret_cast", has 16 bytes against a limit of 24. The limit also means that the length
// fits the uint8 field of a slot.
constexpr uint32 longest_word(const char *keywords, const char *types) {
    uint32 n = 0;
    // One callback serves both lists, so the maximum carries over from the keywords to the types.
    auto f = [&](uint32, uint32 len) { n = len > n ? len : n; };
    for_each_word(keywords, f);
    for_each_word(types, f);
    return n;
}

// Adds the words of one list to the table under one colour class. The slots keep pointers into
// list, so the list must live as long as the table; the namespace-level arrays made by the
// vocabulary macro do. A change to the hash or to the probing here needs the same change in
// word_class.
template <uint32 SLOTS>
constexpr void insert_words(WordTable<SLOTS> &t, const char *list, uint8 colour_class) {
    for_each_word(list, [&](uint32 start, uint32 n) {
        // The mask replaces a division and selects a valid slot only because SLOTS is a power of
        // two: 128 slots give the mask 127.
        uint32 h = code_word_hash(list + start, n) & (SLOTS - 1);
        // Ends at a free slot or at an equal word. The size check leaves at least half of the
        // table free, so the search cannot circle forever.
        while (t.slots[h].text) {
            if (same_word(list + start, n, t.slots[h]))
                return;  // a word in both lists stays a keyword
            // Wraps at the end of the table: with 128 slots, the slot after 127 is 0.
            h = (h + 1) & (SLOTS - 1);
        }
        // The slot is written only once a free one is found, so an earlier word is never
        // overwritten.
        t.slots[h] = CodeWord{list + start, (uint8)n, colour_class};
    });
}

// Runs at compile time, so the finished table is constant data and needs no setup before the first
// lookup.
template <uint32 SLOTS>
constexpr WordTable<SLOTS> build_words(const char *keywords, const char *types) {
    // The empty braces set each text to null, which is what marks the slots as free for the
    // insertion.
    WordTable<SLOTS> t{};
    // Keywords have to go in first, because the first entry of a word wins. In the C lists "auto"
    // appears in both and is therefore coloured as a keyword; the other order would make it a
    // type.
    insert_words(t, keywords, CODE_CLASS_KEYWORD);
    insert_words(t, types, CODE_CLASS_TYPE);
    return t;
}

// Keeps every table at most half full and every word short enough to be looked up.
#define VOCABULARY(name, slots, keywords, types)                                      \
    constexpr char name##_keywords[] = keywords;                                      \
    constexpr char name##_types[] = types;                                            \
    static_assert((slots & (slots - 1)) == 0, "slot count must be a power of two");   \
    static_assert(word_count(name##_keywords, name##_types) * 2 <= slots,             \
                  "vocabulary table too small");                                      \
    static_assert(longest_word(name##_keywords, name##_types) <= CODE_WORD_MAX,       \
                  "vocabulary word too long");                                        \
    constexpr WordTable<slots> name##_words = build_words<slots>(name##_keywords, name##_types);

// ---- Vocabularies -----------------------------------------------------------

VOCABULARY(c, 256,
           "auto break case const continue default do else enum extern for goto if inline "
           "register restrict return sizeof static struct switch typedef union volatile while "
           "true false NULL nullptr class namespace template typename public private protected "
           "virtual override new delete this using try catch throw operator friend explicit "
           "constexpr noexcept static_cast dynamic_cast reinterpret_cast const_cast",
           "int char void float double long short unsigned signed bool size_t int8_t int16_t "
           "int32_t int64_t uint8_t uint16_t uint32_t uint64_t FILE string std auto BYTE UBYTE "
           "WORD UWORD LONG ULONG BOOL STRPTR APTR BPTR VOID CONST_STRPTR")

VOCABULARY(python, 128,
           "and as assert async await break class continue def del elif else except False "
           "finally for from global if import in is lambda None nonlocal not or pass raise "
           "return True try while with yield self match case",
           "int str float bool list dict tuple set bytes object")

VOCABULARY(js, 256,
           "break case catch class const continue debugger default delete do else export "
           "extends false finally for function if import in instanceof let new null return "
           "super switch this throw true try typeof var void while with yield async await of "
           "undefined interface type enum implements public private protected readonly from as",
           "string number boolean any unknown never object Array Promise Map Set")

VOCABULARY(java, 256,
           "abstract assert break case catch class const continue default do else enum extends "
           "final finally for if implements import instanceof interface native new null package "
           "private protected public return static super switch synchronized this throw throws "
           "transient true false try volatile while var record using namespace async await "
           "override virtual readonly get set",
           "boolean byte char double float int long short void String Object Integer string bool "
           "decimal uint ulong")

VOCABULARY(rust, 128,
           "as async await break const continue crate dyn else enum extern false fn for if impl "
           "in let loop match mod move mut pub ref return self Self static struct super trait "
           "true type unsafe use where while",
           "i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str String Vec "
           "Option Result Box")

VOCABULARY(go, 128,
           "break case chan const continue default defer else fallthrough for func go goto if "
           "import interface map package range return select struct switch type var true false "
           "nil",
           "int int8 int16 int32 int64 uint uint8 uint16 uint32 uint64 float32 float64 string "
           "bool byte rune error")

VOCABULARY(shell, 64,
           "if then else elif fi for while until do done case esac in function return local "
           "export exit break continue set unset source alias echo cd sudo",
           "")

VOCABULARY(sql, 128,
           "select from where insert into values update set delete create table drop alter "
           "index join left right inner outer on group by order having limit and or not null as "
           "distinct union primary key foreign references default is like in between asc desc",
           "int integer varchar char text date datetime boolean float decimal bigint")

VOCABULARY(lua, 64,
           "and break do else elseif end false for function goto if in local nil not or repeat "
           "return then true until while",
           "")

VOCABULARY(php, 64,
           "echo if else elseif while for foreach as function return class public private "
           "protected new null true false use namespace require include static",
           "")

VOCABULARY(assembler, 256,
           "move moveq movem movea lea pea jsr jmp rts rte bra bsr beq bne bgt bge blt ble bhi "
           "bls bcc bcs bmi bpl dbra dbf add addq addi adda sub subq subi suba cmp cmpi cmpa tst "
           "clr and andi or ori eor not neg lsl lsr asl asr rol ror swap ext mulu muls divu divs "
           "btst bset bclr link unlk nop trap section code data bss dc ds xdef xref include "
           "incdir equ even cnop end macro endm rept endr mov push pop call ret jz jnz inc dec "
           "int",
           "d0 d1 d2 d3 d4 d5 d6 d7 a0 a1 a2 a3 a4 a5 a6 a7 sp pc sr ccr eax ebx ecx edx esi edi "
           "esp ebp")

VOCABULARY(generic, 1, "", "")

#undef VOCABULARY

}  // namespace

// ---- The table --------------------------------------------------------------

#define WORDS(name) name##_words.slots, (uint32)(sizeof(name##_words.slots) / sizeof(CodeWord) - 1)

// An entry's position is its language number, so a new language needs its enumerator, its place
// here and a larger CODE_LANG_COUNT together, with the generic entry kept last. Aliases, quotes
// and words are read without a null test and must be set, while comment markers may be null. A
// block opener needs a closer as well. Markers may have at most three bytes, the capacity of
// Marker. If two entries shared an alias, the earlier one would win. The last field is the slot
// count less one: 255 for 256 slots, and 0 for the generic table.
const CodeLanguage code_languages[CODE_LANG_COUNT + 1] = {
    {"c|h|cpp|c++|cc|cxx|hpp|objc|objective-c|arduino|ino", {"//", nullptr}, "/*", "*/", "\"'",
     CODE_LF_PREPROCESSOR, WORDS(c)},
    {"python|py|python3", {"#", nullptr}, nullptr, nullptr, "\"'", CODE_LF_TRIPLE_QUOTES,
     WORDS(python)},
    {"javascript|js|jsx|typescript|ts|tsx|json|node|mjs", {"//", nullptr}, "/*", "*/", "\"'`", 0,
     WORDS(js)},
    {"java|kotlin|kt|csharp|cs|c#|scala|dart|swift", {"//", nullptr}, "/*", "*/", "\"'", 0,
     WORDS(java)},
    {"rust|rs", {"//", nullptr}, "/*", "*/", "\"", 0, WORDS(rust)},
    {"go|golang", {"//", nullptr}, "/*", "*/", "\"'`", 0, WORDS(go)},
    {"sh|bash|shell|zsh|console|ksh|powershell|ps1|amigados|arexx|rexx", {"#", nullptr}, nullptr,
     nullptr, "\"'`", 0, WORDS(shell)},
    {"sql|mysql|sqlite|postgresql|plsql", {"--", nullptr}, "/*", "*/", "'\"", CODE_LF_NOCASE,
     WORDS(sql)},
    {"lua", {"--", nullptr}, nullptr, nullptr, "\"'", 0, WORDS(lua)},
    {"php", {"//", "#"}, "/*", "*/", "\"'", 0, WORDS(php)},
    {"asm|assembly|s|68k|m68k|68000|vasm|nasm|x86", {";", nullptr}, nullptr, nullptr, "\"'",
     CODE_LF_NOCASE | CODE_LF_ASSEMBLER, WORDS(assembler)},
    {"", {"#", "//"}, "/*", "*/", "\"'", 0, WORDS(generic)},
};

#undef WORDS
