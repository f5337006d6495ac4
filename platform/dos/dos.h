// dos: files, locks, path names, global variables, processes, delays, dates,
// the device list and the secondary error code. Amiga paths ("VOLUME:dir/file",
// "/" for the parent, relative to the current directory) map to host paths
// through the assign table of platform/host/host.h.
#pragma once

#include "exec/exec.h"

// Truth values of dos calls.
#define DOSTRUE (-1)
#define DOSFALSE 0

// ---- Open modes, lock modes, seek modes --------------------------------------

#define MODE_OLDFILE 1005    // existing file, read and write, shared
#define MODE_NEWFILE 1006    // created or truncated, exclusive
#define MODE_READWRITE 1004  // existing or new file, shared

#define SHARED_LOCK -2
#define ACCESS_READ SHARED_LOCK
#define EXCLUSIVE_LOCK -1
#define ACCESS_WRITE EXCLUSIVE_LOCK

#define OFFSET_BEGINNING -1
#define OFFSET_CURRENT 0
#define OFFSET_END 1

// SameLock answers
#define LOCK_DIFFERENT -1
#define LOCK_SAME 0
#define LOCK_SAME_VOLUME 1

// ---- Errors (IoErr) -------------------------------------------------------------

#define ERROR_NO_FREE_STORE 103
#define ERROR_TASK_TABLE_FULL 105
#define ERROR_BAD_TEMPLATE 114
#define ERROR_BAD_NUMBER 115
#define ERROR_REQUIRED_ARG_MISSING 116
#define ERROR_LINE_TOO_LONG 120
#define ERROR_FILE_NOT_OBJECT 121
#define ERROR_OBJECT_IN_USE 202
#define ERROR_OBJECT_EXISTS 203
#define ERROR_DIR_NOT_FOUND 204
#define ERROR_OBJECT_NOT_FOUND 205
#define ERROR_BAD_STREAM_NAME 206
#define ERROR_OBJECT_TOO_LARGE 207
#define ERROR_ACTION_NOT_KNOWN 209
#define ERROR_INVALID_COMPONENT_NAME 210
#define ERROR_INVALID_LOCK 211
#define ERROR_OBJECT_WRONG_TYPE 212
#define ERROR_DISK_WRITE_PROTECTED 214
#define ERROR_RENAME_ACROSS_DEVICES 215
#define ERROR_DIRECTORY_NOT_EMPTY 216
#define ERROR_DEVICE_NOT_MOUNTED 218
#define ERROR_SEEK_ERROR 219
#define ERROR_DISK_FULL 221
#define ERROR_DELETE_PROTECTED 222
#define ERROR_WRITE_PROTECTED 223
#define ERROR_READ_PROTECTED 224
#define ERROR_NOT_A_DOS_DISK 225
#define ERROR_NO_MORE_ENTRIES 232
#define ERROR_NOT_IMPLEMENTED 236
#define ERROR_BREAK 304

// ---- Examine ------------------------------------------------------------------------

struct DateStamp {
    int32 ds_Days;    // days since 1 January 1978
    int32 ds_Minute;  // minutes past midnight
    int32 ds_Tick;    // ticks (1/50 s) past the minute
};
#define TICKS_PER_SECOND 50

struct FileInfoBlock {
    int32 fib_DiskKey;
    int32 fib_DirEntryType;  // > 0 directory, < 0 file
    char fib_FileName[108];
    int32 fib_Protection;    // FIBF_* bits; R, W, E, D are set when NOT allowed
    int32 fib_EntryType;
    int64 fib_Size;
    int32 fib_NumBlocks;
    DateStamp fib_Date;
    char fib_Comment[80];
};

#define ST_FILE -3
#define ST_USERDIR 2
#define ST_ROOT 1

#define FIBF_DELETE (1 << 0)
#define FIBF_EXECUTE (1 << 1)
#define FIBF_WRITE (1 << 2)
#define FIBF_READ (1 << 3)
#define FIBF_ARCHIVE (1 << 4)
#define FIBF_PURE (1 << 5)
#define FIBF_SCRIPT (1 << 6)  // shown for host files with an executable bit and a "#!" start

// ---- Variables ----------------------------------------------------------------------

#define GVF_GLOBAL_ONLY (1UL << 8)
#define GVF_LOCAL_ONLY (1UL << 9)
#define GVF_BINARY_VAR (1UL << 10)
#define GVF_DONT_NULL_TERM (1UL << 11)
#define GVF_SAVE_VAR (1UL << 12)  // SetVar: also write ENVARC:

// ---- Device list --------------------------------------------------------------------

#define LDF_READ (1UL << 0)
#define LDF_WRITE (1UL << 1)
#define LDF_DEVICES (1UL << 2)
#define LDF_VOLUMES (1UL << 3)
#define LDF_ASSIGNS (1UL << 4)
#define LDF_ALL (LDF_DEVICES | LDF_VOLUMES | LDF_ASSIGNS)

#define DLT_DEVICE 0
#define DLT_DIRECTORY 1  // an assign
#define DLT_VOLUME 2

struct DosList {
    DosList *dol_Next;
    int32 dol_Type;       // DLT_*
    CONST_STRPTR dol_Name;  // without the colon
};

// ---- Processes ----------------------------------------------------------------------

typedef int32 (*ProcessEntry)(STRPTR args, int32 args_length, APTR exec_base);

#define NP_Dummy (TAG_USER + 1000)
#define NP_Entry (NP_Dummy + 3)        // ProcessEntry
#define NP_Name (NP_Dummy + 10)
#define NP_Priority (NP_Dummy + 11)
#define NP_StackSize (NP_Dummy + 12)
#define NP_Child (NP_Dummy + 29)
#define NP_UserData (NP_Dummy + 40)    // stored in tc_UserData
#define NP_WindowPtr (NP_Dummy + 20)
#define NP_CurrentDir (NP_Dummy + 21)  // lock handed to the process (it owns it)

// ---- Command lines --------------------------------------------------------------

// ReadArgs parses the buffer of RDA_Source when it is set, else the program's
// own command line.
struct CSource {
    STRPTR CS_Buffer;
    int32 CS_Length;
    int32 CS_CurChr;
};

struct RDArgs {
    CSource RDA_Source;
    APTR RDA_DAList;  // what ReadArgs allocated, freed by FreeArgs
    int32 RDA_Flags;
};

#define ERROR_TOO_MANY_ARGS 118
#define ERROR_KEY_NEEDS_ARG 119

// SystemTags tags (with NP_StackSize).
#define SYS_Dummy (TAG_USER + 32)
#define SYS_Input (SYS_Dummy + 1)   // a file handle for the program's input
#define SYS_Output (SYS_Dummy + 2)  // a file handle for its output
#define SYS_Asynch (SYS_Dummy + 3)  // start and return at once; the streams then belong to the program
// CONST_STRPTR *, null-terminated: the program's arguments word for word. The
// command is then the program's path alone and is not split; nothing in an
// argument is read as quoting, as a separator or as a path: only the program
// path is the host's.
#define SYS_Arguments (SYS_Dummy + 4)

// ---- The interface ------------------------------------------------------------------

struct DOSIFace {
    Interface Data;

    // Files. Each call sets IoErr on failure. "URL:address" (when the URL
    // device is mounted) hands the address to the desktop's opener and answers
    // a handle that reads as empty. MODE_OLDFILE and MODE_READWRITE
    // share a file with other readers; MODE_NEWFILE and EXCLUSIVE_LOCK need it
    // to themselves (ERROR_OBJECT_IN_USE). A handle or lock dos did not give
    // out ends the program with a message; ZERO is harmless. Nothing is written
    // through a link that leads outside its assign's folder.
    BPTR Open(CONST_STRPTR name, int32 mode);
    int32 Close(BPTR file);
    int32 Read(BPTR file, APTR buffer, int32 length);         // bytes read, 0 at end, -1 error
    int32 Write(BPTR file, CONST_APTR buffer, int32 length);  // bytes written, -1 error
    int64 Seek(BPTR file, int64 position, int32 mode);        // old position, -1 error
    int32 NameFromFH(BPTR file, STRPTR buffer, int32 length);

    // Locks. ParentDir of an assign's root answers ZERO with IoErr 0.
    BPTR Lock(CONST_STRPTR name, int32 mode);
    void UnLock(BPTR lock);
    BPTR DupLock(BPTR lock);
    BPTR ParentDir(BPTR lock);
    int32 SameLock(BPTR a, BPTR b);
    int32 Examine(BPTR lock, FileInfoBlock *fib);
    // The next entry of the folder that Examine was last given on this lock
    // (names in byte order; entries that vanished meanwhile are left out).
    // DOSFALSE with IoErr ERROR_NO_MORE_ENTRIES after the last one,
    // ERROR_OBJECT_WRONG_TYPE when the lock is not on a folder.
    int32 ExNext(BPTR lock, FileInfoBlock *fib);
    int32 NameFromLock(BPTR lock, STRPTR buffer, int32 length);
    BPTR CurrentDir(BPTR lock);  // sets the process's current directory, answers the old one
    BPTR GetCurrentDir();

    // Names. AddPart replaces dir by a file name holding a colon, else joins
    // them with a "/" when needed; it fails (dir unchanged) when the result
    // does not fit in size bytes. PathPart points at the "/" before the last
    // component (or after the colon), FilePart at the last component.
    int32 AddPart(STRPTR dir, CONST_STRPTR file, uint32 size);
    STRPTR PathPart(CONST_STRPTR path);
    STRPTR FilePart(CONST_STRPTR path);

    // Directory entries.
    BPTR CreateDir(CONST_STRPTR name);  // answers an exclusive lock on the new directory
    int32 DeleteFile(CONST_STRPTR name);
    int32 Rename(CONST_STRPTR old_name, CONST_STRPTR new_name);

    // Variables: global ones are files in ENV: (and ENVARC: with GVF_SAVE_VAR);
    // local ones belong to the calling process. SetVar and DeleteVar act on a
    // local variable unless GVF_GLOBAL_ONLY; GetVar looks at the local one
    // first. GetVar answers the bytes stored (a text variable ends at its first
    // line feed unless GVF_BINARY_VAR) and sets IoErr to the whole length.
    int32 GetVar(CONST_STRPTR name, STRPTR buffer, int32 size, uint32 flags);  // length or -1
    int32 SetVar(CONST_STRPTR name, CONST_STRPTR buffer, int32 size, uint32 flags);
    int32 DeleteVar(CONST_STRPTR name, uint32 flags);

    // Processes: a host thread with at least NP_StackSize of stack. Without
    // NP_CurrentDir the process gets a duplicate of the caller's current
    // directory, without NP_WindowPtr the caller's window pointer. When the
    // entry returns the stand-in ends the process, releasing a Forbid the
    // process still holds only after its record is gone.
    Process *CreateNewProc(const TagItem *tags);
    template <typename... A>
    Process *CreateNewProcTags(A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return CreateNewProc(p.items);
    }

    // Time. Delay sleeps ticks of 1/50 s (leaving a Forbid section meanwhile,
    // as every sleep does); DateStamp is local time.
    void Delay(uint32 ticks);
    ::DateStamp *DateStamp(::DateStamp *date);

    // Device list: volumes, devices and assigns. LockDosList answers a marker
    // that NextDosEntry starts from.
    DosList *LockDosList(uint32 flags);
    DosList *NextDosEntry(DosList *list, uint32 flags);
    void UnLockDosList(uint32 flags);

    // Command-line arguments by template ("LANGUAGE/K,PUBSCREEN/K": keywords
    // of kinds /K (a value after the keyword or "KEY=value"), /S (a switch),
    // /A (required) and plain positional items; keywords compare without
    // regard to case). Each array slot gets a pointer to the value (or 1 for
    // a switch) or stays as it was. Null on a bad command line (IoErr tells
    // why); the answer is released with FreeArgs. The given rdargs, when not
    // null, is used (and its RDA_Source read) instead of a new one.
    RDArgs *ReadArgs(CONST_STRPTR tmpl, uintptr_t *array, RDArgs *rdargs);
    void FreeArgs(RDArgs *rdargs);

    // Starts a program. The command is a program path and its arguments,
    // split at blanks with "quoted" arguments kept whole (or the path alone,
    // with SYS_Arguments); no shell reads it. A program named without ":" or
    // "/" that is not in the current directory is looked up on the host's
    // PATH. The arguments reach it as given: a program that takes a path
    // from its arguments reads it as an Amiga path.
    // SYS_Asynch starts it in the background and hands it the streams, which
    // the caller must then not close. Answers 0 when it was started, -1 when
    // not (streams then stay the caller's).
    int32 SystemTagList(CONST_STRPTR command, const TagItem *tags);
    template <typename... A>
    int32 SystemTags(CONST_STRPTR command, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return SystemTagList(command, p.items);
    }

    // Secondary error code of the calling process.
    int32 IoErr();
    int32 SetIoErr(int32 code);  // answers the old code
    // The system's description of an IoErr code, after "header: " when a
    // header is given, cut to fit len bytes with its terminator. Answers the
    // length written; code 0 writes an empty text.
    int32 Fault(int32 code, CONST_STRPTR header, STRPTR buffer, int32 len);
};

extern DOSIFace *IDOS;
