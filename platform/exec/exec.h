// exec: libraries and interfaces, memory, lists, tasks and processes, signals,
// message ports and messages, signal semaphores, Forbid/Permit.
// Implemented by the stand-in library on host threads; IExec is always available.
#pragma once

#include "exec/types.h"
#include "utility/tagitem.h"

// ---- Lists -----------------------------------------------------------------

// On a 32-bit host the platform's headers pack nodes, library headers and
// message headers to 2 bytes, which gives them the platform's sizes (checked
// below); 64-bit hosts keep their natural layout.
#if UINTPTR_MAX == UINT32_MAX
#define AMIGA_PACKED_ILP32 __attribute__((packed, aligned(2)))
#else
#define AMIGA_PACKED_ILP32
#endif

struct AMIGA_PACKED_ILP32 Node {
    Node *ln_Succ;
    Node *ln_Pred;
    uint8 ln_Type;
    int8 ln_Pri;
    char *ln_Name;
};

struct MinNode {
    MinNode *mln_Succ;
    MinNode *mln_Pred;
};

// Head and tail sentinels overlap as on the platform: an empty list has
// lh_Head == (Node *)&lh_Tail.
struct List {
    Node *lh_Head;
    Node *lh_Tail;
    Node *lh_TailPred;
    uint8 lh_Type;
    uint8 l_pad;
};

#define NT_UNKNOWN 0
#define NT_TASK 1
#define NT_MSGPORT 4
#define NT_MESSAGE 5
#define NT_REPLYMSG 7
#define NT_LIBRARY 9
#define NT_PROCESS 13
#define NT_SEMAPHORE 15
#define NT_INTERFACE 39

// ---- Libraries and interfaces ----------------------------------------------

struct AMIGA_PACKED_ILP32 Library {
    Node lib_Node;
    uint8 lib_Flags;
    uint8 lib_ABIVersion;
    uint16 lib_NegSize;
    uint16 lib_PosSize;
    uint16 lib_Version;
    uint16 lib_Revision;
    CONST_STRPTR lib_IdString;
    uint32 lib_Sum;
    uint16 lib_OpenCnt;
};

#define LIBF_SUMMING (1 << 0)
#define LIBF_CHANGED (1 << 1)
#define LIBF_SUMUSED (1 << 2)
#define LIBF_DELEXP (1 << 3)

struct InterfaceData {
    Node Link;
    Library *LibBase;
    uint32 RefCount;
    uint32 Version;
    uint32 Flags;
    CONST_STRPTR IFaceName;
};

// Every interface starts with this record; library-specific calls follow.
struct Interface {
    InterfaceData Data;
};

// ---- Tasks, processes, messages, semaphores --------------------------------

struct MsgPort;
struct TaskImpl;  // host side (thread, lock, condition)

struct Task {
    Node tc_Node;
    uint32 tc_SigAlloc;  // allocated signal bits
    uint32 tc_SigWait;   // bits being waited for
    uint32 tc_SigRecvd;  // bits received
    APTR tc_UserData;
    TaskImpl *tc_Impl;
};

// The platform's message header. It is called ExecMessage here because the
// name Message belongs to the document's source texts.
struct AMIGA_PACKED_ILP32 ExecMessage {
    Node mn_Node;
    MsgPort *mn_ReplyPort;
    uint16 mn_Length;
};

#if UINTPTR_MAX == UINT32_MAX
static_assert(sizeof(Node) == 14 && sizeof(Library) == 34 && sizeof(ExecMessage) == 20,
              "the platform's sizes of the node, library and message headers");
#endif

struct MsgPort {
    Node mp_Node;
    uint8 mp_Flags;    // PA_SIGNAL or PA_IGNORE
    uint8 mp_SigBit;
    Task *mp_SigTask;
    List mp_MsgList;
};

#define PA_SIGNAL 0
#define PA_IGNORE 2

struct Process {
    Task pr_Task;
    MsgPort pr_MsgPort;  // the process's own port
    APTR pr_WindowPtr;   // window for system requesters; -1: never show them
    int32 pr_Result2;    // secondary error code (IoErr)
    BPTR pr_CurrentDir;  // lock of the current directory, 0 for the default
    APTR pr_Local;       // local shell variables (dos)
};

// Ports and semaphores hold no host objects: the stand-in guards them with
// one exec-wide lock, so they need no release beyond FreeSysObject.
struct SignalSemaphore {
    Node ss_Link;
    int16 ss_NestCount;
    Task *ss_Owner;  // exclusive owner, null when free or shared
    int16 ss_SharedCount;
};

// Signal bits. 0 to 15 belong to the system; AllocSignal hands out 16 to 31.
#define SIGB_SINGLE 4
#define SIGB_DOS 8
#define SIGBREAKB_CTRL_C 12
#define SIGBREAKB_CTRL_D 13
#define SIGBREAKB_CTRL_E 14
#define SIGBREAKB_CTRL_F 15
#define SIGF_SINGLE (1UL << SIGB_SINGLE)
#define SIGF_DOS (1UL << SIGB_DOS)
#define SIGBREAKF_CTRL_C (1UL << SIGBREAKB_CTRL_C)
#define SIGBREAKF_CTRL_D (1UL << SIGBREAKB_CTRL_D)
#define SIGBREAKF_CTRL_E (1UL << SIGBREAKB_CTRL_E)
#define SIGBREAKF_CTRL_F (1UL << SIGBREAKB_CTRL_F)

// ---- Memory and system-object tags -----------------------------------------

#define MEMF_ANY 0UL
#define MEMF_PRIVATE (1UL << 11)
#define MEMF_SHARED (1UL << 12)
#define MEMF_CLEAR (1UL << 16)

#define AVT_Dummy (TAG_USER)
#define AVT_Type (AVT_Dummy + 1)            // MEMF_PRIVATE or MEMF_SHARED
#define AVT_ClearWithValue (AVT_Dummy + 3)  // fill the block with this byte
#define AVT_Lock (AVT_Dummy + 5)

// AllocSysObjectTags object types and their tags.
#define ASOT_PORT 8
#define ASOT_SEMAPHORE 9
#define ASOT_MESSAGE 11

#define ASO_NoTrack (TAG_USER + 1)
#define ASOPORT_Signal (TAG_USER + 20)     // allocate a signal (default TRUE)
#define ASOPORT_AllocSig ASOPORT_Signal
#define ASOPORT_Action (TAG_USER + 21)     // PA_SIGNAL (default) or PA_IGNORE
#define ASOPORT_Name (TAG_USER + 24)
#define ASOPORT_Pri (TAG_USER + 25)
#define ASOMSG_Size (TAG_USER + 30)        // total size of the message record
#define ASOMSG_ReplyPort (TAG_USER + 31)
#define ASOMSG_Name (TAG_USER + 32)
#define ASOSEM_Name (TAG_USER + 40)

// ---- The interface ---------------------------------------------------------

struct ExecIFace {
    Interface Data;

    // Libraries and interfaces. OpenLibrary answers null for a library that is
    // unknown, declared absent by a test, or older than the version asked for.
    Library *OpenLibrary(CONST_STRPTR name, uint32 version);
    void CloseLibrary(Library *library);
    Interface *GetInterface(Library *library, CONST_STRPTR name, uint32 version,
                            const TagItem *tags);
    void DropInterface(Interface *iface);
    // Asks a library loaded at run time to expunge itself: it goes now when no
    // one has it open and nothing of it is in use, else at its last close.
    // Libraries built into the system ignore it.
    void RemLibrary(Library *library);

    // Memory. Blocks carry their size and a check word; FreeVec(NULL) is
    // harmless, freeing anything else that AllocVecTags did not answer ends
    // the program with a message. Size 0 answers null. A block is filled with
    // the AVT_ClearWithValue byte, zeroed with MEMF_CLEAR in AVT_Type, and
    // otherwise starts with a non-zero pattern (never rely on fresh zeroes;
    // release builds write the pattern into the first 256 bytes only).
    APTR AllocVecTagList(uint32 size, const TagItem *tags);
    template <typename... A>
    APTR AllocVecTags(uint32 size, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return AllocVecTagList(size, p.items);
    }
    void FreeVec(APTR block);
    // The stand-in's own call (exec has no resize): makes the block size bytes
    // long, keeping its contents up to the smaller size, and answers it, moved
    // or in place; a null block is allocated. Bytes past the old size start as
    // a fresh block's do. A block mapped on its own keeps its pages (they are
    // moved, not copied). Null when memory ran out (or size is 0): the old
    // block stays as it was. Counts as one allocation for the failure hook.
    APTR ResizeVec(APTR block, uint32 size);

    // Ports (a signal of the caller unless ASOPORT_Signal is FALSE, which makes
    // a PA_IGNORE port), messages (ASOMSG_Size at least sizeof(ExecMessage); the
    // record comes cleared) and semaphores. They count as AllocVecTags blocks.
    APTR AllocSysObject(uint32 type, const TagItem *tags);
    template <typename... A>
    APTR AllocSysObjectTags(uint32 type, A... tags) {
        platform_detail::TagPack<A...> p(tags...);
        return AllocSysObject(type, p.items);
    }
    void FreeSysObject(uint32 type, APTR object);

    // Lists.
    void NewList(List *list);
    void AddHead(List *list, Node *node);
    void AddTail(List *list, Node *node);
    void Remove(Node *node);
    Node *RemHead(List *list);
    Node *RemTail(List *list);

    // Tasks and signals. FindTask(NULL) answers the calling thread's task,
    // creating a Process record for a thread the stand-in did not start.
    // Every sleep (Wait, WaitPort, a blocking ObtainSemaphore, dos's Delay)
    // leaves a Forbid section while it sleeps and takes it back on waking; a
    // woken task goes on only when no other task is inside a Forbid section.
    // CTRL-C from the shell arrives at the main task as SIGBREAKF_CTRL_C; a
    // second one while the first is still unread ends the program.
    Task *FindTask(CONST_STRPTR name);
    int8 AllocSignal(int8 signal_num);  // -1: any free bit; answers -1 when none
    void FreeSignal(int8 signal_num);
    void Signal(Task *task, uint32 signals);
    uint32 Wait(uint32 signals);  // sleeps until one arrives; answers and clears them (0: answers 0)
    uint32 SetSignal(uint32 new_signals, uint32 mask);
    void Forbid();  // nests; Wait() inside releases it while sleeping
    void Permit();

    // Messages, delivered in order. PutMsg signals the port's task; ReplyMsg
    // puts the message on its reply port as NT_REPLYMSG (or only marks it so
    // when there is none); WaitPort answers the first message without
    // removing it.
    void PutMsg(MsgPort *port, ExecMessage *message);
    ExecMessage *GetMsg(MsgPort *port);
    void ReplyMsg(ExecMessage *message);
    ExecMessage *WaitPort(MsgPort *port);

    // Semaphores: recursive per task, exclusive or shared (the exclusive owner
    // may also nest shared); the Attempt forms never block. Releasing one the
    // task does not hold, or asking for it exclusively while holding it
    // shared, ends the program with a message.
    void InitSemaphore(SignalSemaphore *sem);
    void ObtainSemaphore(SignalSemaphore *sem);
    void ObtainSemaphoreShared(SignalSemaphore *sem);
    uint32 AttemptSemaphore(SignalSemaphore *sem);
    uint32 AttemptSemaphoreShared(SignalSemaphore *sem);
    void ReleaseSemaphore(SignalSemaphore *sem);
};

// exec's interface, valid in every process from program start.
extern ExecIFace *IExec;
