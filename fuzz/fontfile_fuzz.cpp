// Font files from outside: a truncated and mutated copy of one of the system
// tree's fonts is put in an in-memory file (no file is written per input) and
// opened through its path as text face and as emoji face, then runs of text and
// emoji sequences are measured on it; it is also the one file of a font folder
// whose index is built and asked for characters. Every copy must open or be
// refused cleanly.
//
// Input: byte 0 picks the font, bytes 1-4 the length to keep (modulo the file
// size), byte 5 the pixel size; then groups of 4 bytes (3 bytes of offset into
// the kept part, 1 byte of value) overwrite single bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "diskfont/diskfont.h"
#include "fonts/facechain.h"
#include "fonts/folderfaces.h"
#include "fonts/glyphengine.h"
#include "fonts/shape.h"
#include "host/host.h"

namespace {

const char *const fonts[] = {
    "FONTS:_ttf/DejaVuSans.ttf",
    "FONTS:_ttf/DejaVuSansMono.ttf",
    "FONTS:_ttf/NotoColorEmoji32.ttf",
};

std::string originals[3];
int copy_fd = -1;       // the in-memory file holding the copy
std::string copy_path;  // its Amiga path, "HOST:/proc/self/fd/N"
std::string folder;     // a font folder holding only a link to the copy

std::string read_host(const char *amiga_path) {
    std::string path;
    if (!host::to_host_path(amiga_path, path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void set_up() {
    copy_fd = memfd_create("fontfile_fuzz", MFD_CLOEXEC);
    if (copy_fd < 0) {
        perror("fontfile_fuzz: memfd_create");
        abort();
    }
    copy_path = host::from_host_path("/proc/self/fd/" + std::to_string(copy_fd));
    char made[] = "/tmp/fontfile_fuzz.XXXXXX";
    if (!mkdtemp(made) ||
        symlink(("/proc/self/fd/" + std::to_string(copy_fd)).c_str(), (std::string(made) + "/copy.ttf").c_str()) != 0) {
        perror("fontfile_fuzz: font folder");
        abort();
    }
    folder = made;
    atexit([] {
        unlink((folder + "/copy.ttf").c_str());
        rmdir(folder.c_str());
    });
    for (int i = 0; i < 3; i++) {
        originals[i] = read_host(fonts[i]);
        if (originals[i].empty())
            fprintf(stderr, "fontfile_fuzz: %s is missing\n", fonts[i]);
    }
}

// The in-memory file holds exactly copy afterwards.
bool put_copy(const std::string &copy) {
    return ftruncate(copy_fd, (off_t)copy.size()) == 0 &&
           pwrite(copy_fd, copy.data(), copy.size(), 0) == (ssize_t)copy.size();
}

const char sample[] =
    "AVA Wo caf\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA "
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD #\xEF\xB8\x8F\xE2\x83\xA3 \xE2\x9D\xA4\xEF\xB8\x8F "
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE2\x80\x8D";

void measure_all(FaceChain *chain) {
    for (uint32 style : {0u, 1u, 2u, 3u}) {
        chain_set_style(chain, style);
        chain_measure(chain, sample, sizeof sample - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    if (size < 6)
        return 0;
    const std::string &original = originals[data[0] % 3];
    if (original.empty())
        return 0;
    uint32_t keep = (uint32_t)data[1] << 24 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 8 | data[4];
    keep %= (uint32_t)original.size() + 1;
    int32 pixels = 4 + data[5] % 60;
    std::string copy = original.substr(0, keep);
    for (size_t i = 6; i + 4 <= size && !copy.empty(); i += 4) {
        uint32_t offset = ((uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2]) % copy.size();
        copy[offset] = (char)data[i + 3];
    }
    if (!put_copy(copy))
        return 0;

    GlyphEngine *engine = engine_create();
    if (!engine)
        return 0;
    if (FaceChain *chain = chain_open(engine, copy_path.c_str(), nullptr, "", pixels)) {
        measure_all(chain);
        chain_free(chain);
    }
    if (FaceChain *chain = chain_open(engine, fonts[0], nullptr, copy_path.c_str(), pixels)) {
        measure_all(chain);
        chain_free(chain);
    }
    const std::string fonts_folder = host::assign_path("FONTS");
    host::set_assign("FONTS", folder);
    folder_faces_release();
    char path[512];
    int32 index = 0;
    for (uint32 code_point : {0x41u, 0xE9u, 0x1F600u, 0x0378u})
        folder_face_find(engine->library, code_point, code_point & 1 ? FACEFAMILY_MONO : FACEFAMILY_SANS,
                         0, path, sizeof path, &index);
    folder_faces_release();
    host::set_assign("FONTS", fonts_folder);
    engine_release(engine);
    return 0;
}
