// Linked into every fuzz target: fontconfig, loaded when text needs a face of
// the system, keeps blocks that it reaches through offsets LeakSanitizer cannot
// follow while its configuration lives (the stand-in gives it back at exit);
// the checks libFuzzer makes after single inputs would report them.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
