// The viewer's chain of settings files on fuzzed contents, in a temporary root:
// each of the four places holds nothing, a file or a folder; the chain is read
// (optionally with one allocation failing), then what the editor writes of the
// result must read back unchanged.
//
// Input: byte 0 gives each place 2 bits (0 nothing, 1 folder, 2 and 3 a file),
// byte 1 the allocation to fail while reading (0 none); the rest are the files'
// contents in chain order, separated by "\n%%\n".
#include "dos/dos.h"
#include "host/host.h"
#include "settings/settings.h"
#include "support/temproot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const char *const places[] = {
    "ENV:DataTypes/markdown.prefs",
    "ENVARC:DataTypes/markdown.prefs",
    "ENV:Tolvek.prefs",
    "ENVARC:Tolvek.prefs",
};
const char separator[] = "\n%%\n";
const char *const written = "T:chain_fuzz.prefs";

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "settings_chain_fuzz: %s\n", what);
        abort();
    }
}

bool terminated(const char *field, size_t size) { return memchr(field, 0, size) != nullptr; }

void check_ranges(const Settings &s) {
    check(s.port >= 1 && s.port <= 65535, "port out of range");
    check(s.font_size >= 6 && s.font_size <= 64, "font size out of range");
    check(s.temperature >= 0 && s.temperature <= 200, "temperature out of range");
    check(s.timeout >= 0, "negative time-out");
    check(s.run_links >= 0 && s.run_links <= 2, "run links out of range");
    check(s.ttf == 0 || s.ttf == 1, "ttf not a truth value");
    check(s.web_images == 0 || s.web_images == 1, "web images not a truth value");
    check(s.show_reasoning == 0 || s.show_reasoning == 1, "show reasoning not a truth value");
#define TERMINATED(field) check(terminated(s.field, sizeof s.field), #field " not terminated")
    TERMINATED(host);
    TERMINATED(model);
    TERMINATED(system);
    TERMINATED(font);
    TERMINATED(emoji_font);
    TERMINATED(mono_font);
    TERMINATED(chat_dir);
    TERMINATED(language);
    TERMINATED(browser);
    TERMINATED(mailer);
#undef TERMINATED
}

// The keys the editor writes come back from its file as they went in.
void check_round_trip(const Settings &s) {
    if (!settings_write(&s, written))
        return;
    Settings back;
    settings_defaults(&back);
    check(settings_read(&back, written) == 1, "written file does not read");
    check(back.ttf == s.ttf, "TTF changed");
    check(strcmp(back.font, s.font) == 0, "FONT changed");
    check(strcmp(back.mono_font, s.mono_font) == 0, "MONOFONT changed");
    check(strcmp(back.emoji_font, s.emoji_font) == 0, "EMOJIFONT changed");
    check(back.font_size == s.font_size, "FONTSIZE changed");
    check(back.charset == s.charset, "CHARSET changed");
    check(back.web_images == s.web_images, "WEBIMAGES changed");
    check(back.run_links == s.run_links, "RUNLINKS changed");
    check(strcmp(back.browser, s.browser) == 0, "BROWSER changed");
    check(strcmp(back.mailer, s.mailer) == 0, "MAILER changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static TempRoot root;
    if (size < 2)
        return 0;
    uint8_t kinds = data[0];
    uint8_t fail_at = data[1];
    std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);

    bool any_file = false;
    size_t from = 0;
    for (int i = 0; i < 4; i++) {
        size_t to = rest.find(separator, from);
        std::string content = rest.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? rest.size() : to + sizeof separator - 1;

        std::string path = root.host(places[i]);
        std::error_code ec;
        fs::remove_all(path, ec);
        switch (kinds >> (2 * i) & 3) {
        case 0:
            break;
        case 1:
            fs::create_directories(path, ec);
            break;
        default:
            root.write(places[i], content);
            any_file = true;
            break;
        }
    }

    Settings s;
    host::fail_allocation_after(fail_at);
    int found = settings_load_chain(&s);
    host::fail_allocation_after(0);
    // A folder is not a settings file: the chain goes on past it.
    if (fail_at == 0)
        check(found == any_file, any_file ? "no file read" : "a file read where none is");
    check_ranges(s);
    check_round_trip(s);
    return 0;
}
