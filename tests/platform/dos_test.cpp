// dos stand-in: files, locks and their conflicts, Examine and ExNext, entries, names,
// variables, the secondary error code.
#include "dos/dos.h"
#include "host/host.h"
#include "support/temproot.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Base of the tests that touch files. googletest builds a new fixture object for each TEST_F, so
// each test has its own TempRoot and leaves no files to the next. The tests act through IDOS on
// names such as T:f, then look at the same object from the host side through root.host, so a wrong
// answer and a wrong effect on disk both show.
class Dos : public ::testing::Test {
protected:
    TempRoot root;
};

// ---- Files ------------------------------------------------------------------------------------

TEST_F(Dos, FileRoundTripWithSeekAndName) {
    BPTR dir = IDOS->CreateDir("T:dir");
    ASSERT_NE(dir, ZERO);
    // CreateDir hands back a lock that belongs to the caller. Just the folder is needed here, so
    // the lock is released at once.
    IDOS->UnLock(dir);
    BPTR f = IDOS->Open("t:dir/f.txt", MODE_NEWFILE);
    ASSERT_NE(f, ZERO);
    EXPECT_EQ(IDOS->Write(f, "hello world", 11), 11);
    // Seek answers the position before the move, not the new one. The write left it at 11, so
    // moving to 6 answers 11, and the read that follows gets the 5 bytes from 6 to the end. The
    // zeroed buffer supplies the terminator for the string compare.
    EXPECT_EQ(IDOS->Seek(f, 6, OFFSET_BEGINNING), 11);
    char buf[32] = {};
    EXPECT_EQ(IDOS->Read(f, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(IDOS->Read(f, buf, sizeof buf), 0);
    EXPECT_EQ(IDOS->Seek(f, -5, OFFSET_END), 11);
    // A move by 0 from the current position is the way to ask where the file stands: 11 - 5 = 6.
    EXPECT_EQ(IDOS->Seek(f, 0, OFFSET_CURRENT), 6);
    // The end itself is a legal position but one byte past it is not, so a file of 11 bytes
    // refuses 12 and the reason is left in IoErr.
    EXPECT_EQ(IDOS->Seek(f, 1, OFFSET_END), -1);
    EXPECT_EQ(IDOS->IoErr(), ERROR_SEEK_ERROR);
    char name[64];
    ASSERT_TRUE(IDOS->NameFromFH(f, name, sizeof name));
    // The file was opened as t:dir/f.txt. The name that comes back spells the assign as T:, so
    // callers must not expect their own spelling of it.
    EXPECT_STREQ(name, "T:dir/f.txt");
    // The name has 11 characters and needs 12 bytes with its terminator, so a size of 5 must fail
    // rather than answer a cut name.
    EXPECT_FALSE(IDOS->NameFromFH(f, name, 5));
    EXPECT_EQ(IDOS->IoErr(), ERROR_LINE_TOO_LONG);
    EXPECT_TRUE(IDOS->Close(f));
    EXPECT_EQ(read_file(root.host("T:dir/f.txt")), "hello world");

    EXPECT_EQ(IDOS->Open("T:missing", MODE_OLDFILE), ZERO);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(IDOS->Open("T:dir", MODE_OLDFILE), ZERO);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    // A new-file open creates the file but not a missing folder above it. The next case, a step up
    // out of the assign, has an error code of its own.
    EXPECT_EQ(IDOS->Open("T:nodir/x", MODE_NEWFILE), ZERO);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(IDOS->Open("T:../x", MODE_NEWFILE), ZERO);
    EXPECT_EQ(IDOS->IoErr(), ERROR_INVALID_COMPONENT_NAME);

    BPTR rw = IDOS->Open("T:rw", MODE_READWRITE);  // created when missing, kept when present
    ASSERT_NE(rw, ZERO);
    IDOS->Write(rw, "abc", 3);
    IDOS->Close(rw);
    rw = IDOS->Open("T:rw", MODE_READWRITE);
    // The second open starts at position 0 and does not truncate, so X lands on the a and bc stays
    // behind it.
    IDOS->Write(rw, "X", 1);
    IDOS->Close(rw);
    EXPECT_EQ(read_file(root.host("T:rw")), "Xbc");
}

// A sparse file of 3 GiB is found, examined, opened and read at its end, on
// 32-bit hosts too.
TEST_F(Dos, FileAboveTwoGigabytes) {
    // The 3 is widened before the shift. 3 << 30 is 3221225472, more than a 32-bit signed int can
    // hold.
    const int64 size = int64(3) << 30;
    std::string path = root.write("T:big", "");
    // truncate lengthens the file without writing data, so on a file system with sparse files the
    // 3 GiB take hardly any disk space. The part added this way reads as zero bytes, which the
    // read at the end relies on.
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
    BPTR lock = IDOS->Lock("T:big", SHARED_LOCK);
    ASSERT_NE(lock, ZERO);
    FileInfoBlock fib;
    ASSERT_TRUE(IDOS->Examine(lock, &fib));
    EXPECT_EQ(fib.fib_Size, size);
    IDOS->UnLock(lock);
    BPTR f = IDOS->Open("T:big", MODE_OLDFILE);
    ASSERT_NE(f, ZERO);
    EXPECT_EQ(IDOS->Seek(f, -1, OFFSET_END), 0);
    // The answer, 3221225471, does not fit 32 signed bits either, so this fails if a position is
    // narrowed anywhere on its way through Seek.
    EXPECT_EQ(IDOS->Seek(f, 0, OFFSET_CURRENT), size - 1);
    // Starts as something other than zero, so that a read which reports 1 but stores nothing is
    // noticed.
    char c = 'x';
    EXPECT_EQ(IDOS->Read(f, &c, 1), 1);
    EXPECT_EQ(c, 0);
    EXPECT_TRUE(IDOS->Close(f));
}

// A write to NIL: reports the full count although the bytes go nowhere, so callers that compare
// counts see success. A read answers 0, the same as at the end of a file.
TEST_F(Dos, NilDiscardsAndReadsEmpty) {
    BPTR nil = IDOS->Open("NIL:", MODE_NEWFILE);
    ASSERT_NE(nil, ZERO);
    EXPECT_EQ(IDOS->Write(nil, "abc", 3), 3);
    char c;
    EXPECT_EQ(IDOS->Read(nil, &c, 1), 0);
    IDOS->Close(nil);
}

// Who may join a holder: an exclusive lock or a new-file open needs the object
// to itself; shared locks and old-file opens only exclude those two.
TEST_F(Dos, LockConflictRule) {
    root.write("T:f", "data");
    enum Kind { SharedLock, ExclusiveLock, OldFile, NewFile };
    // Takes T:f in one of the four ways. Locks and file handles are both BPTR, so the kind has to
    // be kept beside the value for drop to choose between UnLock and Close.
    auto take = [](Kind k) -> BPTR {
        switch (k) {
        case SharedLock: return IDOS->Lock("T:f", SHARED_LOCK);
        case ExclusiveLock: return IDOS->Lock("T:f", EXCLUSIVE_LOCK);
        case OldFile: return IDOS->Open("T:f", MODE_OLDFILE);
        default: return IDOS->Open("T:f", MODE_NEWFILE);
        }
    };
    auto drop = [](Kind k, BPTR b) {
        if (k == SharedLock || k == ExclusiveLock)
            IDOS->UnLock(b);
        else
            IDOS->Close(b);
    };
    // Runs the 16 ordered pairs, so the rule is checked from both sides. Shared lock then old
    // file: neither is exclusive, both succeed. Old file then exclusive lock: the second fails.
    // The first holder must succeed in each round, which also shows that the round before released
    // everything.
    for (int a = SharedLock; a <= NewFile; a++) {
        for (int b = SharedLock; b <= NewFile; b++) {
            bool a_excl = a == ExclusiveLock || a == NewFile;
            bool b_excl = b == ExclusiveLock || b == NewFile;
            BPTR first = take(Kind(a));
            ASSERT_NE(first, ZERO);
            BPTR second = take(Kind(b));
            EXPECT_EQ(second != ZERO, !a_excl && !b_excl) << a << " then " << b;
            if (second)
                drop(Kind(b), second);
            else
                EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_IN_USE);
            // The first holder is dropped last, after the outcome of the second is known. Dropping
            // it earlier would remove the conflict under test.
            drop(Kind(a), first);
        }
    }
    BPTR shared = IDOS->Lock("T:f", SHARED_LOCK);
    BPTR dup = IDOS->DupLock(shared);
    EXPECT_NE(dup, ZERO);
    EXPECT_EQ(IDOS->SameLock(shared, dup), LOCK_SAME);
    IDOS->UnLock(shared);
    EXPECT_EQ(IDOS->Lock("T:f", EXCLUSIVE_LOCK), ZERO);  // the duplicate still holds it
    IDOS->UnLock(dup);
    BPTR excl = IDOS->Lock("T:f", EXCLUSIVE_LOCK);
    EXPECT_NE(excl, ZERO);
    IDOS->UnLock(excl);
}

TEST_F(Dos, OnlyRegularFilesOpenAndNothingWaitsOnTheRest) {
    std::string fifo = root.host("T:fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing: a reader of the FIFO would wait for ever.
    int writer = open(fifo.c_str(), O_RDWR);
    // On Linux a FIFO opened with O_RDWR does not wait for a second party, so this call returns at
    // once. With a writer present and no data, a read would block instead of reporting the end.
    ASSERT_GE(writer, 0);
    ASSERT_EQ(symlink(fifo.c_str(), root.host("T:link").c_str()), 0);
    ASSERT_EQ(mkfifo(root.host("ENV:fifovar").c_str(), 0600), 0);
    // The link shows that the type is judged on the object a name leads to, not on the link. The
    // two devices are reached through HOST: and are refused in the same way as the FIFO.
    for (const char *name : {"T:fifo", "T:link", "HOST:dev/zero", "HOST:dev/null"}) {
        for (int32 mode : {MODE_OLDFILE, MODE_NEWFILE, MODE_READWRITE}) {
            EXPECT_EQ(IDOS->Open(name, mode), ZERO) << name << " " << mode;
            EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE) << name << " " << mode;
        }
    }
    char buf[8];
    // Global variables are files in ENV:, so GetVar must apply the same rule. Nobody holds this
    // FIFO open for writing, and a plain blocking open for reading would hang here.
    EXPECT_EQ(IDOS->GetVar("fifovar", buf, sizeof buf, GVF_GLOBAL_ONLY), -1);
    // The new-file opens above were refused before they changed anything: the FIFO has not been
    // replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    close(writer);
}

// The file's bytes and the names in its folder.
struct Folder {
    std::string content;
    std::vector<std::string> names;
};

// Reads the file and lists its whole folder, so that a work file left beside it is seen as well as
// a change of its content.
Folder look(const std::string &file) {
    Folder f{read_file(file), {}};
    for (const auto &e : fs::directory_iterator(fs::path(file).parent_path()))
        f.names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to make them comparable.
    std::sort(f.names.begin(), f.names.end());
    return f;
}

TEST_F(Dos, NewFileReplacesTheOldOneOnlyWhenEveryByteIsWritten) {
    const std::string old_text = "FONTSIZE=40\nBROWSER=firefox\nMAILER=mutt\n";
    root.write("T:f", old_text);
    BPTR f = IDOS->Open("T:f", MODE_NEWFILE);
    ASSERT_NE(f, ZERO);
    EXPECT_EQ(IDOS->Write(f, "new", 3), 3);
    EXPECT_EQ(read_file(root.host("T:f")), old_text);  // in place only once closed
    EXPECT_TRUE(IDOS->Close(f));
    // One name in the folder means that whatever held the new bytes until Close has not been left
    // behind.
    EXPECT_EQ(look(root.host("T:f")).names, std::vector<std::string>{"f"});
    EXPECT_EQ(read_file(root.host("T:f")), "new");

    // A link keeps pointing at the file it names, which gets the new text.
    ASSERT_EQ(symlink("f", root.host("T:l").c_str()), 0);
    // T:l leads to T:f. The replacement has to happen at the end of the link. If it were done on
    // the link's own name, T:l would become a regular file and T:f would keep the text new.
    f = IDOS->Open("T:l", MODE_NEWFILE);
    IDOS->Write(f, "via link", 8);
    EXPECT_TRUE(IDOS->Close(f));
    EXPECT_TRUE(fs::is_symlink(root.host("T:l")));
    EXPECT_EQ(read_file(root.host("T:f")), "via link");
    // The link has to go, because the check at the end of the test expects f to be alone in its
    // folder.
    fs::remove(root.host("T:l"));

    // Writes past the file size limit fail (EFBIG) as on a full disk.
    root.write("T:f", old_text);
    root.write("ENV:v", old_text);
    root.write("ENVARC:v", old_text);
    const std::string big(4000, 'x');
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Lowers just the soft limit to 1000 bytes. The hard limit stays as it was, so the process may
    // raise the soft one again afterwards. On Linux a write beyond the limit also raises SIGXFSZ,
    // whose default action ends the process, so the signal must be ignored or handled for the test
    // to get past the write.
    rlimit small = {1000, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    f = IDOS->Open("T:f", MODE_NEWFILE);
    ASSERT_NE(f, ZERO);
    EXPECT_EQ(IDOS->Write(f, big.data(), 4000), -1);
    EXPECT_EQ(IDOS->IoErr(), ERROR_DISK_FULL);
    // Close reports the failed write again, so a caller that did not look at the result of Write
    // still learns that the new text was not put in place.
    EXPECT_FALSE(IDOS->Close(f));
    EXPECT_EQ(IDOS->IoErr(), ERROR_DISK_FULL);
    bool set = IDOS->SetVar("v", big.c_str(), -1, GVF_GLOBAL_ONLY | GVF_SAVE_VAR);
    // The answers are kept in variables and checked after the limit is lifted. The limit holds for
    // the whole process, so a failure report written to a log file could run into it too.
    int32 set_error = IDOS->IoErr();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(set);
    EXPECT_EQ(set_error, ERROR_DISK_FULL);
    // The old text survives in all three places, and each folder holds one file, so the aborted
    // replacements cleaned up after themselves.
    for (const char *name : {"T:f", "ENV:v", "ENVARC:v"}) {
        Folder after = look(root.host(name));
        EXPECT_EQ(after.content, old_text) << name;
        EXPECT_EQ(after.names.size(), 1u) << name << ": " << after.names.back();
    }
}

TEST_F(Dos, FilesAndFoldersOfTheWritableAssignsArePrivate) {
    std::string work = root.path() + "/work";
    fs::create_directory(work);
    // WORK: stands for a folder of the user's own, as opposed to T:, ENV:, CLIPS: and RAM:, whose
    // new files and folders are expected to be private.
    host::set_assign("WORK", work);
    root.write("T:old", "x");
    chmod(root.host("T:old").c_str(), 0644);
    std::ofstream(work + "/shared") << "x";
    chmod((work + "/shared").c_str(), 0640);
    // A fixed umask makes the result independent of the shell that starts the tests: an ordinary
    // file asked for with 0666 becomes 0644. It is process-wide, so the old value is put back
    // before the checks.
    mode_t mask = umask(022);
    auto mode_of = [](const std::string &p) { return fs::status(p).permissions() & fs::perms::all; };
    for (const char *name : {"T:new", "T:old", "ENV:new", "WORK:new", "WORK:shared"}) {
        BPTR f = IDOS->Open(name, MODE_NEWFILE);
        ASSERT_NE(f, ZERO) << name;
        IDOS->Write(f, "y", 1);
        ASSERT_TRUE(IDOS->Close(f)) << name;
    }
    BPTR rw = IDOS->Open("CLIPS:rw", MODE_READWRITE);
    IDOS->Close(rw);
    // The missing folder Folder is created on the way, and the table expects 0700 for it.
    ASSERT_TRUE(IDOS->SetVar("Folder/var", "v", 1, GVF_GLOBAL_ONLY));
    BPTR dir = IDOS->CreateDir("RAM:dir");
    IDOS->UnLock(dir);
    umask(mask);
    // T:old started as 0644 and is tightened to 0600 when it is replaced. In WORK: a new file
    // follows the umask, and shared keeps its own 0640, so a replacement there must carry over the
    // mode of the old file.
    const std::pair<const char *, fs::perms> expected[] = {
        {"T:new", fs::perms(0600)},     {"T:old", fs::perms(0600)},      {"ENV:new", fs::perms(0600)},
        {"CLIPS:rw", fs::perms(0600)},  {"ENV:Folder", fs::perms(0700)}, {"ENV:Folder/var", fs::perms(0600)},
        {"RAM:dir", fs::perms(0700)},   {"WORK:new", fs::perms(0644)},   {"WORK:shared", fs::perms(0640)},
    };
    for (const auto &[name, perms] : expected)
        EXPECT_EQ(mode_of(root.host(name)), perms) << name;
    host::set_assign("WORK", "");
}

TEST_F(Dos, ExNextListsAFolderOnceInNameOrder) {
    root.write("T:d/b.ttf", "12345");
    root.write("T:d/a/inner.txt", "x");
    root.write("T:d/C.txt", "");
    ASSERT_EQ(symlink("/nonexistent/target", root.host("T:d/dangling").c_str()), 0);
    BPTR lock = IDOS->Lock("T:d", SHARED_LOCK);
    ASSERT_NE(lock, ZERO);
    FileInfoBlock fib;
    for (int pass = 0; pass < 2; pass++) {  // Examine starts the listing again
        // Examine fills fib for the folder itself and sets the start of the listing, so it has to
        // come before the first ExNext. The second pass would be empty if it did not rewind.
        ASSERT_TRUE(IDOS->Examine(lock, &fib));
        std::vector<std::pair<std::string, int64>> seen;
        while (IDOS->ExNext(lock, &fib))
            seen.push_back({fib.fib_FileName, fib.fib_DirEntryType > 0 ? -1 : fib.fib_Size});
        EXPECT_EQ(IDOS->IoErr(), ERROR_NO_MORE_ENTRIES);
        // The order is by byte value, so the capital C comes before a. The link without a target
        // is left out, and inner.txt does not appear because the listing does not descend. Folders
        // were recorded with size -1, which checks their type in the same compare.
        const std::vector<std::pair<std::string, int64>> expected = {
            {"C.txt", 0}, {"a", -1}, {"b.ttf", 5}};
        EXPECT_EQ(seen, expected) << "pass " << pass;
    }
    // Asking again after the end still fails; the listing does not start over by itself.
    EXPECT_FALSE(IDOS->ExNext(lock, &fib));
    IDOS->UnLock(lock);

    BPTR file = IDOS->Lock("T:d/b.ttf", SHARED_LOCK);
    ASSERT_TRUE(IDOS->Examine(file, &fib));
    EXPECT_FALSE(IDOS->ExNext(file, &fib));
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_WRONG_TYPE);
    IDOS->UnLock(file);
}

TEST_F(Dos, ExamineAndParents) {
    root.write("T:d/plain.txt", "12345");
    std::string script = root.write("T:d/run", "#!/bin/sh\n");
    // The literal is split because E is a hex digit: written as one string, the escape would
    // swallow it. The file has 4 bytes.
    std::string binary = root.write("T:d/bin", "\x7f" "ELF");
    std::string marked = root.write("T:d/marked", "#!/bin/sh\n");
    chmod(script.c_str(), 0755);
    chmod(binary.c_str(), 0755);
    chmod(marked.c_str(), 0644);

    // The script flag needs both the #! start and the host's execute permission. run has both, bin
    // has just the permission, and marked has just the #!, so it counts as neither script nor
    // executable.
    struct Case {
        const char *path;
        int32 type;
        int64 size;
        bool script;
        bool executable;
    } cases[] = {
        {"T:d/plain.txt", ST_FILE, 5, false, false}, {"T:d/run", ST_FILE, 10, true, true},
        {"T:d/bin", ST_FILE, 4, false, true},        {"T:d/marked", ST_FILE, 10, false, false},
        {"T:d", ST_USERDIR, 0, false, true},          {"T:", ST_ROOT, 0, false, true},
    };
    for (const auto &c : cases) {
        BPTR lock = IDOS->Lock(c.path, SHARED_LOCK);
        ASSERT_NE(lock, ZERO) << c.path;
        FileInfoBlock fib;
        ASSERT_TRUE(IDOS->Examine(lock, &fib)) << c.path;
        EXPECT_EQ(fib.fib_DirEntryType, c.type) << c.path;
        EXPECT_EQ(fib.fib_Size, c.size) << c.path;
        EXPECT_EQ((fib.fib_Protection & FIBF_SCRIPT) != 0, c.script) << c.path;
        // The execute bit is inverted: clear means allowed. The read, write and delete bits work
        // the same way, so 0 in the next check means that all three are permitted. The script bit
        // is a plain flag.
        EXPECT_EQ((fib.fib_Protection & FIBF_EXECUTE) == 0, c.executable) << c.path;
        EXPECT_EQ(fib.fib_Protection & (FIBF_READ | FIBF_WRITE | FIBF_DELETE), 0) << c.path;
        IDOS->UnLock(lock);
    }
    BPTR file = IDOS->Lock("T:d/plain.txt", SHARED_LOCK);
    FileInfoBlock fib;
    IDOS->Examine(file, &fib);
    EXPECT_STREQ(fib.fib_FileName, "plain.txt");
    ::DateStamp now;
    IDOS->DateStamp(&now);
    EXPECT_LE(fib.fib_Date.ds_Days, now.ds_Days);
    // ds_Days counts from the start of 1978, so 15000 falls in January 2019. A count from 1970
    // would come out larger and fail the comparison with now.
    EXPECT_GT(fib.fib_Date.ds_Days, 15000);  // after 2019

    BPTR dir = IDOS->ParentDir(file);
    BPTR top = IDOS->ParentDir(dir);
    char name[64];
    IDOS->NameFromLock(dir, name, sizeof name);
    EXPECT_STREQ(name, "T:d");
    IDOS->NameFromLock(top, name, sizeof name);
    EXPECT_STREQ(name, "T:");
    // The root of an assign has no parent. ZERO together with an IoErr of 0 tells this apart from
    // a real failure, so callers that walk upwards must look at both.
    EXPECT_EQ(IDOS->ParentDir(top), ZERO);
    EXPECT_EQ(IDOS->IoErr(), 0);
    EXPECT_EQ(IDOS->SameLock(file, dir), LOCK_SAME_VOLUME);
    // Each ParentDir call gave a lock of its own, which has to be released separately from the one
    // it was derived from.
    IDOS->UnLock(top);
    IDOS->UnLock(dir);
    IDOS->UnLock(file);
}

TEST_F(Dos, CreateDeleteAndRename) {
    BPTR d = IDOS->CreateDir("T:new");
    ASSERT_NE(d, ZERO);
    EXPECT_EQ(IDOS->Lock("T:new", SHARED_LOCK), ZERO);  // CreateDir answers an exclusive lock
    IDOS->UnLock(d);
    EXPECT_EQ(IDOS->CreateDir("T:new"), ZERO);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_EXISTS);

    root.write("T:new/a", "A");
    root.write("T:b", "B");
    EXPECT_FALSE(IDOS->DeleteFile("T:new"));
    EXPECT_EQ(IDOS->IoErr(), ERROR_DIRECTORY_NOT_EMPTY);

    // Rename does not overwrite. Both files are read afterwards to show that the refused call left
    // source and target as they were.
    EXPECT_FALSE(IDOS->Rename("T:new/a", "T:b"));
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_EXISTS);
    EXPECT_EQ(read_file(root.host("T:b")), "B");
    EXPECT_EQ(read_file(root.host("T:new/a")), "A");
    // Moves the file to another folder, which also empties T:new so that it can be deleted further
    // down.
    EXPECT_TRUE(IDOS->Rename("T:new/a", "T:c"));
    EXPECT_EQ(read_file(root.host("T:c")), "A");
    EXPECT_FALSE(IDOS->Rename("T:gone", "T:d"));
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);

    BPTR held = IDOS->Open("T:c", MODE_OLDFILE);
    EXPECT_FALSE(IDOS->DeleteFile("T:c"));
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_IN_USE);
    IDOS->Close(held);
    EXPECT_TRUE(IDOS->DeleteFile("T:c"));
    EXPECT_TRUE(IDOS->DeleteFile("T:new"));
    EXPECT_FALSE(IDOS->DeleteFile("T:new"));
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);
    EXPECT_FALSE(IDOS->DeleteFile("T:"));
    // The path names the root of the assign by a detour. It is refused like T: itself, and the
    // file b is still there afterwards.
    EXPECT_FALSE(IDOS->DeleteFile("T:b/.."));
    EXPECT_TRUE(fs::exists(root.host("T:b")));
}

// Links placed inside an assign may be read through; nothing writes through
// them to a place outside.
TEST_F(Dos, LinksOutsideAreReadOnly) {
    // Lies in the temporary root but not within T:, so the links made below lead out of the assign
    // while cleanup still covers the folder.
    std::string outside = root.path() + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/font.ttf") << "FONT";
    fs::create_symlink(outside, root.host("T:linkdir"));
    fs::create_symlink(outside + "/font.ttf", root.host("T:font.ttf"));
    fs::create_symlink(outside + "/nothing", root.host("T:dangling"));

    BPTR f = IDOS->Open("T:font.ttf", MODE_OLDFILE);
    ASSERT_NE(f, ZERO);
    char buf[8] = {};
    EXPECT_EQ(IDOS->Read(f, buf, 8), 4);
    // A handle opened through a link to the outside can be read but not written, so the refusal
    // here comes from Write and not from Open.
    EXPECT_EQ(IDOS->Write(f, "X", 1), -1);
    IDOS->Close(f);
    EXPECT_EQ(IDOS->Open("T:font.ttf", MODE_NEWFILE), ZERO);
    EXPECT_EQ(IDOS->Open("T:linkdir/new", MODE_NEWFILE), ZERO);
    // A host open that creates files would follow the dangling link and make its target outside.
    // The check for nothing further down shows that this did not happen.
    EXPECT_EQ(IDOS->Open("T:dangling", MODE_NEWFILE), ZERO);
    EXPECT_EQ(IDOS->CreateDir("T:linkdir/sub"), ZERO);
    EXPECT_FALSE(IDOS->DeleteFile("T:linkdir/font.ttf"));
    EXPECT_FALSE(IDOS->Rename("T:linkdir/font.ttf", "T:moved"));
    EXPECT_EQ(read_file(outside + "/font.ttf"), "FONT");
    EXPECT_FALSE(fs::exists(outside + "/new"));
    EXPECT_FALSE(fs::exists(outside + "/nothing"));
    EXPECT_TRUE(IDOS->DeleteFile("T:font.ttf"));  // the link itself is inside
    EXPECT_TRUE(fs::exists(outside + "/font.ttf"));
}

// ---- Names -------------------------------------------------------------------------------------

TEST(DosNames, AddPartPathPartFilePart) {
    // The size counts the terminator. T:a/bc has 6 characters and fits 7 bytes, while T:a/bcd
    // would need 8. A file part with a colon is a full name and replaces the folder, but it must
    // still fit: LONG:x needs 7 bytes and has 6.
    struct Add {
        const char *dir, *file;
        uint32 size;
        const char *result;  // null: does not fit
    } adds[] = {
        {"SYS:", "Fonts", 64, "SYS:Fonts"},  {"T:a", "b", 64, "T:a/b"},   {"T:a/", "b", 64, "T:a/b"},
        {"", "b", 64, "b"},                  {"T:a", "X:y", 64, "X:y"},   {"T:a", "", 64, "T:a"},
        {"T:a", "bc", 7, "T:a/bc"},          {"T:a", "bcd", 7, nullptr},  {"T:a", "LONG:x", 6, nullptr},
    };
    for (const auto &a : adds) {
        char buf[64];
        std::strcpy(buf, a.dir);
        int32 ok = IDOS->AddPart(buf, a.file, a.size);
        EXPECT_EQ(ok != 0, a.result != nullptr) << a.dir << " + " << a.file;
        // On failure the buffer must still hold the folder name unchanged, not a half-joined path.
        EXPECT_STREQ(buf, a.result ? a.result : a.dir) << a.dir << " + " << a.file;
    }
    // PathPart points at the last separating slash and FilePart just behind it. A slash at the
    // very front does not count as a separator, so /x gives x for both, while //x/y is split
    // before y. With several colons the last one decides.
    struct Part {
        const char *path, *path_part, *file_part;
    } parts[] = {
        {"T:a/b/c", "/c", "c"}, {"T:file", "file", "file"}, {"file", "file", "file"},
        {"T:", "", ""},         {"a/b/", "/", ""},          {"/x", "x", "x"},
        {"//x/y", "/y", "y"},   {"A:b:c", "c", "c"},
    };
    for (const auto &p : parts) {
        EXPECT_STREQ(IDOS->PathPart(p.path), p.path_part) << p.path;
        EXPECT_STREQ(IDOS->FilePart(p.path), p.file_part) << p.path;
    }
}

// Fault: failures that come from the host read as the host words them.
TEST(DosNames, FaultDescribesTheCode) {
    // len includes the terminator: 9 bytes leave room for the 8 characters of No space, and 8 is
    // also the answer. A code without a text falls back to its number, and the header is joined on
    // with a colon and a space.
    struct Case {
        int32 code;
        const char *header;
        int32 len;
        const char *text;
    } cases[] = {
        {ERROR_WRITE_PROTECTED, nullptr, 80, "Permission denied"},
        {ERROR_DISK_FULL, nullptr, 80, "No space left on device"},
        {ERROR_OBJECT_NOT_FOUND, "Sorvanet", 80, "Sorvanet: No such file or directory"},
        {ERROR_DISK_FULL, nullptr, 9, "No space"},
        {ERROR_OBJECT_WRONG_TYPE, nullptr, 80, "object is not of required type"},
        {12345, nullptr, 80, "Error 12345"},
        {0, "Sorvanet", 80, ""},
    };
    for (const Case &c : cases) {
        // Filled beforehand so that code 0 is seen to empty the buffer rather than leave it alone.
        char buf[80] = "unchanged";
        EXPECT_EQ(IDOS->Fault(c.code, c.header, buf, c.len), int32(std::strlen(c.text))) << c.code;
        EXPECT_STREQ(buf, c.text) << c.code;
    }
}

// ---- Variables -------------------------------------------------------------------------------------

TEST_F(Dos, GlobalVariablesAreFilesInEnv) {
    ASSERT_TRUE(IDOS->SetVar("DataTypes/x.prefs", "one\ntwo", -1, GVF_GLOBAL_ONLY));
    EXPECT_EQ(read_file(root.host("ENV:DataTypes/x.prefs")), "one\ntwo");
    EXPECT_FALSE(fs::exists(root.host("ENVARC:DataTypes/x.prefs")));
    char buf[16];
    EXPECT_EQ(IDOS->GetVar("DataTypes/x.prefs", buf, sizeof buf, GVF_GLOBAL_ONLY), 3);
    EXPECT_STREQ(buf, "one");  // a text variable ends at its first line
    EXPECT_EQ(IDOS->GetVar("DataTypes/x.prefs", buf, sizeof buf, GVF_GLOBAL_ONLY | GVF_BINARY_VAR), 7);
    EXPECT_STREQ(buf, "one\ntwo");
    // A buffer of 3 bytes holds 2 characters and the terminator. With GVF_DONT_NULL_TERM the same
    // size gives 3 characters, and the # after them shows that no fourth byte was written.
    EXPECT_EQ(IDOS->GetVar("DataTypes/x.prefs", buf, 3, GVF_GLOBAL_ONLY), 2);
    EXPECT_STREQ(buf, "on");
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(IDOS->GetVar("DataTypes/x.prefs", buf, 3, GVF_GLOBAL_ONLY | GVF_DONT_NULL_TERM), 3);
    EXPECT_EQ(std::string(buf, 4), "one#");

    ASSERT_TRUE(IDOS->SetVar("Saved", "v", 1, GVF_GLOBAL_ONLY | GVF_SAVE_VAR));
    EXPECT_EQ(read_file(root.host("ENV:Saved")), "v");
    EXPECT_EQ(read_file(root.host("ENVARC:Saved")), "v");
    // With GVF_SAVE_VAR the deletion covers the saved copy too, mirroring what SetVar wrote with
    // the same flag.
    EXPECT_TRUE(IDOS->DeleteVar("Saved", GVF_GLOBAL_ONLY | GVF_SAVE_VAR));
    EXPECT_FALSE(fs::exists(root.host("ENV:Saved")));
    EXPECT_FALSE(fs::exists(root.host("ENVARC:Saved")));
    EXPECT_EQ(IDOS->GetVar("Saved", buf, sizeof buf, 0), -1);
    EXPECT_EQ(IDOS->IoErr(), ERROR_OBJECT_NOT_FOUND);

    // A variable name becomes a path below ENV:, so names that climb out, start at a root, name
    // another assign or have an empty part are refused. The two checks after the loop look at the
    // places where the climbing names could have landed.
    for (const char *bad : {"../escape", "a/../../escape", "/abs", "X:y", "a//b"})
        EXPECT_FALSE(IDOS->SetVar(bad, "x", 1, GVF_GLOBAL_ONLY)) << bad;
    EXPECT_FALSE(fs::exists(root.path() + "/escape"));
    EXPECT_FALSE(fs::exists(root.path() + "/ENV/escape"));
}

// Entry point of the child processes in the two tests below. It runs the std::function whose
// address came in through NP_UserData, so that object and the locals it refers to must outlive the
// call; the parent waits for the signal at the end of the body.
int32 local_probe(STRPTR, int32, APTR) {
    auto *out = static_cast<std::function<void()> *>(IExec->FindTask(nullptr)->tc_UserData);
    (*out)();
    return 0;
}

TEST_F(Dos, LocalVariablesBelongToTheProcess) {
    ASSERT_TRUE(IDOS->SetVar("Both", "global", -1, GVF_GLOBAL_ONLY));
    ASSERT_TRUE(IDOS->SetVar("Both", "local", -1, 0));
    char buf[16];
    // The local value hides the global one of the same name, and the name is found although its
    // case differs.
    EXPECT_EQ(IDOS->GetVar("both", buf, sizeof buf, 0), 5);
    EXPECT_STREQ(buf, "local");
    EXPECT_EQ(IDOS->GetVar("Both", buf, sizeof buf, GVF_GLOBAL_ONLY), 6);

    Task *me = IExec->FindTask(nullptr);
    int8 bit = IExec->AllocSignal(-1);
    std::string seen;
    int32 child_err = 0;
    std::function<void()> body = [&] {
        char b[16];
        seen = IDOS->GetVar("Both", b, sizeof b, 0) > 0 ? b : "";
        IDOS->SetIoErr(4711);
        child_err = IDOS->IoErr();
        IExec->Signal(me, 1UL << bit);
    };
    // Set before the child starts. The child writes 4711 to its own error code, and the parent
    // must still read 17 after creating the process and waiting for it.
    IDOS->SetIoErr(17);
    ASSERT_NE(IDOS->CreateNewProcTags(NP_Entry, local_probe, NP_Name, "vars", NP_UserData, &body, TAG_END), nullptr);
    IExec->Wait(1UL << bit);
    IExec->FreeSignal(bit);
    // The child does not inherit the parent's local variable, so its lookup falls through to the
    // file in ENV:.
    EXPECT_EQ(seen, "global");
    EXPECT_EQ(child_err, 4711);
    EXPECT_EQ(IDOS->IoErr(), 17);

    // Without GVF_GLOBAL_ONLY the deletion takes the local variable, and the global one becomes
    // visible again.
    EXPECT_TRUE(IDOS->DeleteVar("Both", 0));
    EXPECT_EQ(IDOS->GetVar("Both", buf, sizeof buf, 0), 6);
    EXPECT_EQ(IDOS->GetVar("Both", buf, sizeof buf, GVF_LOCAL_ONLY), -1);
}

// The process owns the lock handed over as its current directory and gives
// it back when it ends; relative names resolve against it.
TEST_F(Dos, ProcessCurrentDirectory) {
    root.write("T:sub/f", "inside");
    BPTR dir = IDOS->Lock("T:sub", SHARED_LOCK);
    ASSERT_NE(dir, ZERO);
    Task *me = IExec->FindTask(nullptr);
    int8 bit = IExec->AllocSignal(-1);
    std::string read;
    std::function<void()> body = [&] {
        BPTR f = IDOS->Open("f", MODE_OLDFILE);
        char buf[16] = {};
        if (f) {
            IDOS->Read(f, buf, sizeof buf - 1);
            IDOS->Close(f);
        }
        read = buf;
        IExec->Signal(me, 1UL << bit);
    };
    // From here on the lock belongs to the new process, which is why this test has no UnLock for
    // dir.
    ASSERT_NE(IDOS->CreateNewProcTags(NP_Entry, local_probe, NP_Name, "cd", NP_CurrentDir, dir,
                                      NP_UserData, &body, TAG_END),
              nullptr);
    IExec->Wait(1UL << bit);
    IExec->FreeSignal(bit);
    EXPECT_EQ(read, "inside");
    BPTR excl = ZERO;
    // The signal is sent from inside the body, before the process has ended and returned its lock.
    // The exclusive lock is therefore tried up to 100 times, one tick apart; getting it proves
    // that the shared one was given back.
    for (int i = 0; i < 100 && !excl; i++) {
        excl = IDOS->Lock("T:sub", EXCLUSIVE_LOCK);
        if (!excl)
            IDOS->Delay(1);
    }
    EXPECT_NE(excl, ZERO);
    IDOS->UnLock(excl);
}

}  // namespace
