// Generated benchmark documents and reading named inputs.
#include "corpus.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The small linear congruential generator every document is drawn with.
struct Lcg {
    unsigned seed;
    unsigned operator()() {
        // Unsigned arithmetic wraps, which serves as the generator's modulus. The same seed
        // therefore gives the same sequence on each run.
        seed = seed * 1103515245u + 12345u;
        // The low 16 bits are dropped because they repeat with short periods in such a generator;
        // a caller's "% 4" would show the pattern. Results lie in 0 to 32767.
        return (seed >> 16) & 0x7FFF;
    }
};

}  // namespace

// Adds whole sections until size is reached, so the text runs past size instead of being cut
// inside a construct. With the seed fixed, a smaller document is a prefix of a larger one, and
// size 0 gives an empty string.
std::string corpus_prose(size_t size) {
    static const char *const words[] = {
        "the", "render", "worker", "lays", "out", "every", "paragraph", "of", "this",
        "document", "again", "when", "width", "changes", "and", "pictures", "arrive", "from",
        "web", "cache", "rows", "runs", "glyphs", "Amiga", "datatype", "scroller", "selection"};
    const size_t n_words = sizeof words / sizeof words[0];
    std::string out;
    // Spare room for the last section, which may end beyond size; a longer overshoot would only
    // cost a reallocation.
    out.reserve(size + 4096);
    Lcg next{12345};
    int section = 0;
    while (out.size() < size) {
        out += "## Section " + std::to_string(++section) + " of the tour\n\n";
        for (int para = 0; para < 4; para++) {
            // The third paragraph of each section is the block quote; the line ends below repeat
            // its marker.
            if (para == 2)
                out += "> ";
            for (int w = 0; w < 60; w++) {
                const char *word = words[next() % n_words];
                // Cases 0 to 3 of 16 decorate the word, so about a quarter of the words carry
                // inline markup.
                switch (next() % 16) {
                case 0: out += std::string("*") + word + "*"; break;
                case 1: out += std::string("**") + word + "**"; break;
                case 2: out += std::string("`") + word + "()`"; break;
                case 3: out += std::string("[") + word + "](https://example.org/" + word + ")"; break;
                default: out += word; break;
                }
                // Breaks the line after words 11, 23, 35, 47 and 59, and in the quote starts the
                // next line with its marker. As word 59 also breaks, the closing "end." stands on
                // a line of its own.
                out += (w % 12 == 11) ? (para == 2 ? "\n> " : "\n") : " ";
            }
            out += "end.\n\n";
        }
        if (section % 5 == 0)
            out += "***\n\n";
    }
    return out;
}

std::string corpus_blocks(size_t size) {
    // The pipe in "a \| b" is escaped, so that in the table below it stays text; a bare one would
    // split the cell and shift the columns.
    static const char *const cells[] = {"render", "`worker`", "**bold**", "12.5", "cache hit",
                                        "pictures from the web", "rows", "a \\| b", "glyphs"};
    static const char *const code[] = {
        "static int count_rows(const Document *doc, int kind) /* rows of a kind */",
        "    for (uint32 i = 0; i < doc->row_count; i++) if (doc->rows[i].kind == kind) n++;",
        "def layout(width, rows):  # the same in Python",
        "    return [r for r in rows if r.width <= width and r.kind != \"cont\"]",
        "SELECT title, author FROM documents WHERE format = 'markdown' ORDER BY title;",
    };
    const size_t n_cells = sizeof cells / sizeof cells[0];
    const size_t n_code = sizeof code / sizeof code[0];
    std::string out;
    out.reserve(size + 4096);
    Lcg next{54321};
    int section = 0;
    while (out.size() < size) {
        out += "## Part " + std::to_string(++section) + "\n\n";
        for (int i = 0; i < 6; i++) {
            // Indents run 0, 2, 4, 0, 2, 4 spaces while bullets and numbers alternate. Item 4 is
            // thus an indented bullet, and the "[x] " added below makes it a task item.
            out += std::string((size_t)(i % 3) * 2, ' ') + (i % 2 ? "1. " : "- ");
            if (i == 4)
                out += "[x] ";
            out += std::string(cells[next() % n_cells]) + " and " + cells[next() % n_cells] + "\n";
        }
        // The leading newline leaves a blank line that ends the list, so the header row is not
        // taken as more text of its last item. The colons ask for left, right and centred columns.
        out += "\n| Name | Size | Notes |\n|:-----|-----:|:-----:|\n";
        for (int r = 0; r < 8; r++)
            out += "| " + std::string(cells[next() % n_cells]) + " | " + std::to_string(next()) +
                   " | " + cells[next() % n_cells] + " " + cells[next() % n_cells] + " |\n";
        // Here too the leading newline makes a blank line, which closes the table before the
        // fence.
        out += "\n```c\n";
        for (int l = 0; l < 8; l++)
            out += std::string(code[next() % n_code]) + "\n";
        out += "```\n\n    indented code line\n    and another\n\n";
        if (section % 3 == 0)
            out += "> [!NOTE]\n> " + std::string(cells[next() % n_cells]) + "\n\n";
        // The blank lines around "hidden" end the HTML block, so that word is parsed as Markdown
        // between two pieces of raw HTML. Section 12 is the first to carry both this and the
        // alert.
        if (section % 4 == 0)
            out += "<details>\n<summary>More</summary>\n\nhidden\n\n</details>\n\n"
                   "<table><tr><th>k</th><th align=right>v</th></tr><tr><td>a</td><td>1</td></tr></table>\n\n";
    }
    return out;
}

std::string corpus_release_notes(size_t size) {
    static const char *const sections[] = {"Language", "Compiler", "Libraries", "Stabilized APIs",
                                           "Cargo", "Rustdoc", "Compatibility Notes",
                                           "Internal Changes"};
    static const char *const verbs[] = {"Allow", "Stabilize", "Remove", "Deprecate", "Fix",
                                        "Improve", "Warn on", "Implement", "Document", "Lint"};
    static const char *const words[] = {
        "the", "unused", "trait", "bounds", "in", "generic", "associated", "types", "of",
        "closures", "when", "the", "target", "is", "a", "platform", "with", "linker", "support",
        "for", "static", "libraries", "and", "const", "functions", "inside", "impl", "blocks"};
    static const char *const idents[] = {"Vec::retain_mut", "Option::is_some_and", "#[must_use]",
                                         "impl Trait", "core::ffi::c_str", "-C lto=thin",
                                         "cargo add", "std::thread::scope", "let else"};
    const size_t n_words = sizeof words / sizeof words[0];
    const size_t n_idents = sizeof idents / sizeof idents[0];
    std::string out;
    out.reserve(size + 8192);
    Lcg next{2718};
    // minor falls with each version, so the newest comes first as in a real change log. issue only
    // rises, which keeps the reference labels unique across the whole document.
    int major = 1, minor = 200, issue = 90000;
    while (out.size() < size) {
        // The ranges keep each date field at two digits: draws leaving 4, 2 and 7 give 2014-03-17.
        std::string version = "Version " + std::to_string(major) + "." + std::to_string(minor--) +
                              ".0 (20" + std::to_string(10 + next() % 15) + "-0" +
                              std::to_string(1 + next() % 9) + "-1" + std::to_string(next() % 10) +
                              ")";
        out += version + "\n" + std::string(version.size(), '=') + "\n\n";
        // Gathers the link definitions of this version while its items are written. They go out
        // after the last section, following a blank line, since a definition cannot interrupt a
        // paragraph; a parser therefore meets each reference before its target.
        std::string refs;
        for (const char *section : sections) {
            out += std::string(section) + "\n" + std::string(strlen(section), '-') + "\n";
            int items = 3 + (int)(next() % 8);
            for (int i = 0; i < items; i++) {
                int id = issue++;
                // Starts an item of the form "[Fix `let else` the target ...][90000]", whose
                // second bracket is the label defined in refs. The 10 is the length of verbs
                // written out, so it must change with that table.
                out += "- [" + std::string(verbs[next() % 10]) + " `" + idents[next() % n_idents] +
                       "`";
                // Between 4 and 13 words follow the code span.
                int n = 4 + (int)(next() % 10);
                for (int w = 0; w < n; w++)
                    out += std::string(" ") + words[next() % n_words];
                out += "][" + std::to_string(id) + "]\n";
                refs += "[" + std::to_string(id) + "]: https://github.com/rust-lang/rust/pull/" +
                        std::to_string(id) + "/\n";
                // About one item in seven gets a child. Its two-space indent matches where the
                // text after "- " begins, which is what nests it.
                if (next() % 7 == 0)
                    out += "  - on `" + std::string(idents[next() % n_idents]) +
                           "` targets only, see the *platform support* page\n";
            }
            out += "\n";
            // Three of twelve outcomes add a block, so about a quarter of the sections have one.
            // Each block ends with a blank line to keep it apart from the next heading or the
            // definitions.
            switch (next() % 12) {
            case 0:
                out += "| Target | Tier | Notes |\n|--------|:----:|-------|\n";
                for (int r = 0; r < 4; r++)
                    out += "| `x86_64-unknown-" + std::string(words[next() % n_words]) +
                           "` | " + std::to_string(1 + next() % 3) + " | " +
                           words[next() % n_words] + " " + words[next() % n_words] + " |\n";
                out += "\n";
                break;
            case 1:
                out += "```rust\nfn main() {\n    let v: Vec<u32> = (0..10).collect();\n"
                       "    println!(\"{:?}\", v.iter().sum::<u32>());\n}\n```\n\n";
                break;
            case 2:
                // issue is read here without advancing, so this link shows the number the next
                // change will take. It is an inline link and adds no definition, so the labels
                // stay unique.
                out += "These changes are **not** expected to break code, but see the "
                       "[compatibility notes](#compatibility-notes) and the [tracking issue]"
                       "(https://github.com/rust-lang/rust/issues/" +
                       std::to_string(issue) + ") for the details.\n\n";
                break;
            default:
                break;
            }
        }
        out += refs + "\n";
    }
    return out;
}

namespace {

// The words of one script, what separates them and what ends a sentence.
struct ScriptWords {
    // Points at a static table that is not owned here; count is its number of entries.
    const char *const *words;
    size_t count;
    // Must not be null, as script_words looks at its first character. An empty string means that
    // words run together and that no soft breaks are put in.
    const char *space;
    const char *stop;
};

const char *const ENGLISH[] = {
    "the", "book", "city", "language", "English", "beautiful", "in", "from", "on", "every",
    "day", "new", "page", "program", "letters", "text", "line", "shows", "file", "picture",
    "this", "and", "with", "of"};
const char *const ARABIC[] = {
    "الكتاب", "المدينة", "اللغة", "العربية", "جميلة", "في", "من", "على", "إلى", "كل",
    "يوم", "جديد", "الصفحة", "البرنامج", "الحروف", "النص", "السطر", "يعرض", "الملف",
    "الصورة", "هذا", "مع", "و", "عن"};
const char *const HEBREW[] = {
    "הספר", "העיר", "השפה", "העברית", "יפה", "בכל", "יום", "חדש", "הדף", "התוכנה",
    "האותיות", "הטקסט", "השורה", "מציג", "הקובץ", "התמונה", "זה", "עם", "של", "את",
    "על", "גם", "כאן", "אבל"};
const char *const HINDI[] = {
    "किताब", "शहर", "भाषा", "हिन्दी", "सुंदर", "में", "से", "पर", "हर", "दिन",
    "नया", "पृष्ठ", "कार्यक्रम", "अक्षर", "पाठ", "पंक्ति", "दिखाता", "फ़ाइल", "चित्र",
    "यह", "और", "के", "की", "है"};
// The comma at the end is drawn like any word, so punctuation turns up between words and can also
// begin a paragraph or fill a cell alone.
const char *const CHINESE[] = {
    "文档", "城市", "语言", "中文", "漂亮", "每天", "新的", "页面", "程序", "文字",
    "这一行", "显示", "文件", "图片", "我们", "可以", "使用", "排版", "字体", "窗口",
    "的", "和", "在", "，"};
const char *const JAPANESE[] = {
    "文書", "町", "言葉", "日本語", "きれいな", "毎日", "新しい", "ページ", "プログラム",
    "文字", "この行", "表示", "ファイル", "画像", "私たち", "は", "を", "で", "組版",
    "ウィンドウ", "の", "と", "に", "、"};

// Taking the array by reference lets the compiler deduce N, so count follows when words are added
// to a table.
template <size_t N>
constexpr ScriptWords script_of(const char *const (&words)[N], const char *space, const char *stop) {
    return {words, N, space, stop};
}

const ScriptWords ENGLISH_WORDS = script_of(ENGLISH, " ", ".");
const ScriptWords MIXED_WORDS[] = {
    script_of(ARABIC, " ", "."),   script_of(HEBREW, " ", "."),   script_of(HINDI, " ", "।"),
    script_of(CHINESE, "", "。"), script_of(JAPANESE, "", "。"),
};

// n words of a script, now and then emphasised or a code span, with soft
// breaks where the script separates its words.
std::string script_words(const ScriptWords &script, Lcg &next, int n) {
    std::string out;
    for (int w = 0; w < n; w++) {
        // Drawn even when the code span below replaces the word. Each word thus takes two draws
        // whatever the script, and the Latin and mixed documents get their markup at the same word
        // positions.
        const std::string word = script.words[next() % script.count];
        // With 40 words the soft breaks fall before words 12, 24 and 36, counting from 0.
        // Headings, list items and table cells ask for 6 words or fewer and so stay on one line,
        // which a table row depends on.
        if (w)
            out += *script.space && w % 12 == 0 ? "\n" : script.space;
        switch (next() % 30) {
        case 0: out += "*" + word + "*"; break;
        case 1: out += "**" + word + "**"; break;
        case 2: out += "`layout()`"; break;
        default: out += word; break;
        }
    }
    return out;
}

}  // namespace

std::string corpus_scripts(size_t size, bool latin) {
    const size_t n_scripts = latin ? 1 : sizeof MIXED_WORDS / sizeof MIXED_WORDS[0];
    // Turns a running number into a script: the mixed document cycles through its five, while
    // latin ignores the number. The reference return type avoids copying the entry.
    auto script = [&](unsigned k) -> const ScriptWords & {
        return latin ? ENGLISH_WORDS : MIXED_WORDS[k % n_scripts];
    };
    std::string out;
    out.reserve(size + 4096);
    Lcg next{31415};
    unsigned turn = 0;
    int section = 0;
    while (out.size() < size) {
        section++;
        // turn moves on with each heading, paragraph and list item and is not reset between
        // sections. Section 1 uses 0 to 7, from an Arabic heading to a Hindi item; section 2 then
        // starts at 8, which is 3 modulo 5, so its heading is Chinese.
        out += "## " + script_words(script(turn++), next, 3) + " " + std::to_string(section) + "\n\n";
        for (int para = 0; para < 3; para++) {
            const ScriptWords &s = script(turn++);
            out += script_words(s, next, 40) + s.stop + "\n\n";
        }
        for (int i = 0; i < 4; i++) {
            const ScriptWords &s = script(turn++);
            // The odd items are indented by two spaces, which nests each numbered one under the
            // bullet before it.
            out += std::string(i % 2 ? "  1. " : "- ") + script_words(s, next, 6) + s.stop + "\n";
        }
        out += "\n";
        if (section % 2 == 0) {
            for (int r = 0; r < 5; r++) {  // a heading row of one word a cell, four of two
                // Neighbouring cells take neighbouring scripts, and turn rises by one a row, so
                // each column changes script on the way down. The first table starts at 16 with
                // Hebrew, Hindi and Chinese; its next row has Hindi, Chinese and Japanese.
                for (unsigned c = 0; c < 3; c++)
                    out += "| " + script_words(script(turn + c), next, r ? 2 : 1) + " ";
                // The delimiter row follows the heading row only; without it the lines would be
                // plain paragraph text.
                out += r ? "|\n" : "|\n|:--|:-:|--:|\n";
                turn++;
            }
            out += "\n";
        }
    }
    return out;
}

std::string corpus_bad_input(const std::string &kind, size_t n) {
    std::string out;
    if (kind == "table-columns") {
        std::string head = "|", rule = "|", cells = "|";
        // All three lines grow by one cell a turn, because a table is recognised only if the
        // heading and delimiter rows have equally many cells. For n = 2 they are "|c0|c1|",
        // "|-|-|" and "|0|1|".
        for (size_t i = 0; i < n; i++) {
            head += "c" + std::to_string(i) + "|";
            rule += "-|";
            cells += std::to_string(i) + "|";
        }
        out = head + "\n" + rule + "\n" + cells + "\n";
    } else if (kind == "code-line") {
        // The opening fence with its newline is 5 bytes, hence n + 5 below. For n = 25 the loop
        // stops at 35 bytes and resize cuts to 30, leaving exactly 25 bytes of code on the line.
        out = "```c\n";
        while (out.size() < n + 5)
            out += "x = f(y); ";
        out.resize(n + 5);
        out += "\n```\n";
    } else if (kind == "nested-quotes") {
        // Each mark opens one more level, even without spaces between: n = 3 gives ">>> deep".
        out.assign(n, '>');
        out += " deep\n";
    } else if (kind == "long-line") {
        static const char *const words[] = {"word ", "*em* ", "`code` ", "[link](#a) "};
        Lcg next{7};
        // No entry holds a newline, so all of it is one line. Whole entries are added, the longest
        // of 11 bytes, so the line passes n by at most 10 before its newline.
        while (out.size() < n)
            out += words[next() % 4];
        out += "\n";
    }
    return out;
}

bool corpus_read_file(const std::string &path, std::string &text) {
    // Binary mode keeps the bytes as they are, line endings included, so sizes and throughput
    // refer to the real file.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    // An empty file inserts nothing and sets the fail bit on s, not on in; that bit is not
    // consulted, so text becomes empty and the call still succeeds.
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}
