// The object system: class records, the public class list, objects and method
// dispatch, and the two built-in classes rootclass and gadgetclass.
#include "intuition/intuition_internal.h"
#include "utility/tagwalk.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Makes classes and objects and carries messages from an object's class up through its
// superclasses. NewObjectA sends OM_NEW with the class in place of the object; each dispatcher
// passes it up until rootclass allocates one block for all levels, and the levels then fill in
// their parts on the way back. A class is made with MakeClass, given a dispatcher by its maker,
// and may be made public with AddClass. The lock here guards the public list as well as the object
// and subclass counts that decide whether FreeClass may free a class.
struct ClassList {
    std::mutex lock;
    std::vector<IClass *> public_classes;
};

ClassList &class_list() {
    static ClassList *list = new ClassList();  // used until the very end
    return *list;
}

// The caller must hold the list's lock. Names are compared exactly, including case.
IClass *find_public_locked(ClassList &list, CONST_STRPTR id) {
    for (IClass *cl : list.public_classes)
        if (cl->cl_ID && std::strcmp(cl->cl_ID, id) == 0)
            return cl;
    return nullptr;
}

// Callers rely on the zero fill: counts, flags, pointers and instance data start at 0 without
// being set one by one. The block is released with IExec->FreeVec.
APTR alloc_cleared(size_t size) {
    return IExec->AllocVecTags(static_cast<uint32>(size), AVT_Type, MEMF_PRIVATE,
                               AVT_ClearWithValue, 0, TAG_END);
}

// Rounds up to a multiple of 16: 20 becomes 32, while 16 and 0 stay as they are.
constexpr uint32 round16(uint32 v) { return (v + 15u) & ~15u; }

// ---- rootclass ---------------------------------------------------------------------

uintptr_t root_dispatch(Hook *hook, APTR object, APTR message) {
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        // The object argument is the true class.
        auto *true_class = static_cast<IClass *>(object);
        // The true class's offset plus its own size is where the last level's data ends, so this
        // one block holds the instance data of every class in the chain.
        size_t size = sizeof(_Object) + true_class->cl_InstOffset + true_class->cl_InstSize;
        auto *header = static_cast<_Object *>(alloc_cleared(size));
        if (!header)
            return 0;
        header->o_Class = true_class;
        std::lock_guard<std::mutex> lock(class_list().lock);
        true_class->cl_ObjectCount++;
        // Callers get the address just behind the header; _OBJECT steps back to it when the class
        // or the block itself is needed.
        return reinterpret_cast<uintptr_t>(header + 1);
    }
    // This frees the whole block, so a subclass must release what its instance data refers to
    // before it passes OM_DISPOSE up.
    case OM_DISPOSE: {
        auto *o = static_cast<Object *>(object);
        _Object *header = _OBJECT(o);
        {
            // The count lowered is that of the true class, the same one OM_NEW raised; it must
            // happen before the header is freed, since the class pointer is read from there.
            std::lock_guard<std::mutex> lock(class_list().lock);
            if (header->o_Class->cl_ObjectCount > 0)
                header->o_Class->cl_ObjectCount--;
        }
        IExec->FreeVec(header);
        return 0;
    }
    default:
        return 0;  // OM_SET, OM_GET, OM_NOTIFY, OM_UPDATE and unknown methods
    }
}

// Has no superclass, so messages stop here. CLF_INLIST is preset because BuiltIns puts the class
// in the list without going through AddClass.
IClass root_class = {{{nullptr, nullptr}, root_dispatch, nullptr, nullptr},
                     0, nullptr, "rootclass", 0, 0, nullptr, 0, 0, CLF_INLIST};

// ---- gadgetclass -------------------------------------------------------------------

struct GadgetData {
    Gadget gadget;       // first: the object pointer is the Gadget
    Object *target;      // ICA_TARGET
    const TagItem *map;  // ICA_MAP
};


// Returns how many of the tags for position, size, disabled or selected state were seen, even if
// the value stayed the same. GA_Left, GA_ID and GA_Disabled together give 2. If a tag is repeated,
// the last one wins and each is counted.
uintptr_t gadget_set(GadgetData *d, const TagItem *tags) {
    uintptr_t changed = 0;
    const TagItem *state = tags;
    while (const TagItem *t = host::next_tag(&state)) {
        uintptr_t v = t->ti_Data;
        Gadget &g = d->gadget;
        switch (t->ti_Tag) {
        case GA_Left: g.LeftEdge = static_cast<int16>(v); changed++; break;
        case GA_Top: g.TopEdge = static_cast<int16>(v); changed++; break;
        case GA_Width: g.Width = static_cast<int16>(v); changed++; break;
        case GA_Height: g.Height = static_cast<int16>(v); changed++; break;
        case GA_ID: g.GadgetID = static_cast<uint16>(v); break;
        case GA_UserData: g.UserData = reinterpret_cast<APTR>(v); break;
        case GA_Disabled:
            g.Flags = v ? (g.Flags | GFLG_DISABLED) : (g.Flags & ~GFLG_DISABLED);
            changed++;
            break;
        case GA_Selected:
            g.Flags = v ? (g.Flags | GFLG_SELECTED) : (g.Flags & ~GFLG_SELECTED);
            changed++;
            break;
        case GA_Immediate:
            g.Activation = v ? (g.Activation | GACT_IMMEDIATE) : (g.Activation & ~GACT_IMMEDIATE);
            break;
        case GA_RelVerify:
            g.Activation = v ? (g.Activation | GACT_RELVERIFY) : (g.Activation & ~GACT_RELVERIFY);
            break;
        case ICA_TARGET: d->target = reinterpret_cast<Object *>(v); break;
        // Only the pointer is kept, and gadget_notify reads through it later, so the map must stay
        // valid for as long as the gadget may notify.
        case ICA_MAP: d->map = reinterpret_cast<const TagItem *>(v); break;
        default: break;
        }
    }
    return changed;
}

// Returns false for attributes it does not know, which sends OM_GET on to the superclass; ICA_MAP,
// GA_Immediate and GA_RelVerify can be set but are not answered here.
bool gadget_get(GadgetData *d, uint32 attr, uintptr_t *storage) {
    const Gadget &g = d->gadget;
    switch (attr) {
    // The step through intptr_t keeps the sign: a left edge of -5 reads back as -5 when the caller
    // treats the storage as signed.
    case GA_Left: *storage = static_cast<uintptr_t>(static_cast<intptr_t>(g.LeftEdge)); return true;
    case GA_Top: *storage = static_cast<uintptr_t>(static_cast<intptr_t>(g.TopEdge)); return true;
    case GA_Width: *storage = static_cast<uintptr_t>(static_cast<intptr_t>(g.Width)); return true;
    case GA_Height: *storage = static_cast<uintptr_t>(static_cast<intptr_t>(g.Height)); return true;
    case GA_ID: *storage = g.GadgetID; return true;
    case GA_UserData: *storage = reinterpret_cast<uintptr_t>(g.UserData); return true;
    case GA_Disabled: *storage = (g.Flags & GFLG_DISABLED) ? 1 : 0; return true;
    case GA_Selected: *storage = (g.Flags & GFLG_SELECTED) ? 1 : 0; return true;
    case ICA_TARGET: *storage = reinterpret_cast<uintptr_t>(d->target); return true;
    default: return false;
    }
}

// Sends the notification to the target as OM_UPDATE, tags renamed through the map.
uintptr_t gadget_notify(GadgetData *d, opUpdate *msg) {
    // ICTARGET_IDCMP is a marker value and not an object, so it must not reach DoMethodA.
    if (!d->target || reinterpret_cast<uintptr_t>(d->target) == ICTARGET_IDCMP || !msg->opu_AttrList)
        return 0;
    size_t count = 0;
    for (const TagItem *state = msg->opu_AttrList; host::next_tag(&state);)
        count++;
    // A short list (DTA_Sync's, a gadget's value) is copied on the stack: a
    // notification that waiters depend on is not lost for lack of memory.
    TagItem local[16];
    // One entry is needed for TAG_END, so up to 15 tags fit in the local array; 16 tags take an
    // allocated block of 17.
    auto *copy = count < 16 ? local : static_cast<TagItem *>(alloc_cleared((count + 1) * sizeof(TagItem)));
    if (!copy)
        return 0;
    size_t n = 0;
    const TagItem *state = msg->opu_AttrList;
    while (n < count) {
        const TagItem *t = host::next_tag(&state);
        if (!t)
            break;
        copy[n] = *t;
        // Each map entry pairs a tag to look for with its new name in ti_Data; the first match
        // wins, and tags without an entry keep their name. The map is stepped through as a plain
        // array up to TAG_END, so it cannot be chained. Renaming is done in the copy, leaving the
        // sender's list unchanged.
        for (const TagItem *m = d->map; m && m->ti_Tag != TAG_END; m++) {
            if (m->ti_Tag == t->ti_Tag) {
                copy[n].ti_Tag = static_cast<Tag>(m->ti_Data);
                break;
            }
        }
        n++;
    }
    copy[n].ti_Tag = TAG_END;
    opUpdate update = {OM_UPDATE, copy, msg->opu_GInfo, msg->opu_Flags};
    // The message and its tag list last only for this call; a receiver that needs the values later
    // must copy them.
    uintptr_t result = DoMethodA(d->target, reinterpret_cast<Msg>(&update));
    if (copy != local)
        IExec->FreeVec(copy);
    return result;
}

uintptr_t gadget_dispatch(Hook *hook, APTR object, APTR message) {
    // The cast works because the dispatcher hook is the first member of IClass, and dispatch
    // passes the address of that member.
    auto *cl = reinterpret_cast<IClass *>(hook);
    auto *o = static_cast<Object *>(object);
    auto *msg = static_cast<Msg>(message);
    switch (msg->MethodID) {
    case OM_NEW: {
        // For OM_NEW the object argument is still the true class, so the superclass has to create
        // the object before INST_DATA can be used, and only on the pointer it returned.
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        if (!r)
            return 0;
        auto *obj = reinterpret_cast<Object *>(r);
        auto *d = static_cast<GadgetData *>(INST_DATA(cl, obj));
        d->gadget.GadgetType = GTYP_CUSTOMGADGET;
        gadget_set(d, reinterpret_cast<opSet *>(msg)->ops_AttrList);
        return r;
    }
    case OM_SET:
    case OM_UPDATE: {
        uintptr_t r = DoSuperMethodA(cl, o, msg);
        // The tag list follows the method id in both opSet and opUpdate, so one cast serves both.
        // A notification from another gadget therefore sets attributes here just as OM_SET does.
        return r + gadget_set(static_cast<GadgetData *>(INST_DATA(cl, o)),
                              reinterpret_cast<opSet *>(msg)->ops_AttrList);
    }
    case OM_GET: {
        auto *get = reinterpret_cast<opGet *>(msg);
        if (gadget_get(static_cast<GadgetData *>(INST_DATA(cl, o)), get->opg_AttrID, get->opg_Storage))
            return 1;
        return DoSuperMethodA(cl, o, msg);
    }
    case OM_NOTIFY:
        return gadget_notify(static_cast<GadgetData *>(INST_DATA(cl, o)),
                             reinterpret_cast<opUpdate *>(msg));
    // By default any tested point counts as a hit, and a gadget told to go active gives up at once
    // with GMR_NOREUSE; subclasses that take input handle these methods themselves.
    case GM_HITTEST:
        return GMR_GADGETHIT;
    case GM_GOACTIVE:
    case GM_HANDLEINPUT:
        return GMR_NOREUSE;
    case GM_RENDER:
    case GM_GOINACTIVE:
    case GM_LAYOUT:
    case GM_HELPTEST:
    case GM_DOMAIN:
        return 0;
    default:
        // OM_DISPOSE takes this way too: the gadget's data owns nothing, and the target is not
        // disposed of with it.
        return DoSuperMethodA(cl, o, msg);
    }
}

IClass gadget_class = {{{nullptr, nullptr}, gadget_dispatch, nullptr, nullptr},
                       0, &root_class, "gadgetclass", 0, round16(sizeof(GadgetData)), nullptr, 0, 0,
                       CLF_INLIST};

struct BuiltIns {
    BuiltIns() {
        ClassList &list = class_list();
        std::lock_guard<std::mutex> lock(list.lock);
        list.public_classes.push_back(&root_class);
        list.public_classes.push_back(&gadget_class);
        // Stands for gadgetclass, which was not made by MakeClass and so was not counted there.
        root_class.cl_SubclassCount = 1;
    }
} built_ins;

uintptr_t dispatch(IClass *cl, APTR object, Msg msg) {
    // A null class is normal here: it is what a call to the superclass of rootclass amounts to. A
    // class without a dispatcher also answers 0, so NewObjectA returns null for it.
    if (!cl || !cl->cl_Dispatcher.h_Entry)
        return 0;
    return cl->cl_Dispatcher.h_Entry(&cl->cl_Dispatcher, object, msg);
}

}  // namespace

// ---- Method calls ---------------------------------------------------------------------

uintptr_t CallHookPkt(Hook *hook, APTR object, APTR message) {
    if (!hook || !hook->h_Entry)
        return 0;
    return hook->h_Entry(hook, object, message);
}

// Starts at the object's true class, so the most derived dispatcher sees the message first.
uintptr_t DoMethodA(Object *o, Msg msg) {
    if (!o || !msg)
        return 0;
    return dispatch(OCLASS(o), o, msg);
}

// cl must be the class whose dispatcher is running, not the object's own class. With the latter, a
// dispatcher two levels up would pass the message to a class below or equal to itself and never
// reach the root.
uintptr_t DoSuperMethodA(IClass *cl, Object *o, Msg msg) {
    if (!cl || !o || !msg)
        return 0;
    return dispatch(cl->cl_Super, o, msg);
}

uintptr_t CoerceMethodA(IClass *cl, Object *o, Msg msg) {
    if (!cl || !o || !msg)
        return 0;
    return dispatch(cl, o, msg);
}

// ---- Classes ---------------------------------------------------------------------------

IClass *IntuitionIFace::MakeClass(CONST_STRPTR class_id, CONST_STRPTR super_id,
                                  IClass *super_class, uint32 inst_size, uint32 flags) {
    ClassList &list = class_list();
    // Held from the name lookup until the subclass count is raised, so FreeClass cannot free the
    // superclass in between.
    std::lock_guard<std::mutex> lock(list.lock);
    IClass *super = super_class;
    // A superclass pointer takes precedence; the name is looked up only without one.
    if (!super && super_id)
        super = find_public_locked(list, super_id);
    if (!super)
        return nullptr;
    size_t id_len = class_id ? std::strlen(class_id) + 1 : 0;
    // The name is copied into the same block right behind the class, so the caller's string may go
    // away and a single FreeVec releases both.
    auto *cl = static_cast<IClass *>(alloc_cleared(sizeof(IClass) + id_len));
    if (!cl)
        return nullptr;
    if (class_id) {
        char *id = reinterpret_cast<char *>(cl + 1);
        std::memcpy(id, class_id, id_len);
        cl->cl_ID = id;
    }
    cl->cl_Super = super;
    // This class's data begins where the superclass's ends. Below rootclass, a class asking for 20
    // bytes gets offset 0 and size 32; its subclass asking for 4 gets offset 32 and size 16, so an
    // object of that needs 48 bytes behind its header.
    cl->cl_InstOffset = super->cl_InstOffset + super->cl_InstSize;
    cl->cl_InstSize = round16(inst_size);
    super->cl_SubclassCount++;
    return cl;
}

void IntuitionIFace::AddClass(IClass *cl) {
    if (!cl || !cl->cl_ID)
        return;
    ClassList &list = class_list();
    std::lock_guard<std::mutex> lock(list.lock);
    // If the name is taken, the class silently stays private; it can still be used through its
    // pointer.
    if ((cl->cl_Flags & CLF_INLIST) || find_public_locked(list, cl->cl_ID))
        return;
    list.public_classes.push_back(cl);
    cl->cl_Flags |= CLF_INLIST;
}

namespace {
void remove_locked(ClassList &list, IClass *cl) {
    for (auto it = list.public_classes.begin(); it != list.public_classes.end(); ++it) {
        if (*it == cl) {
            list.public_classes.erase(it);
            break;
        }
    }
    cl->cl_Flags &= ~CLF_INLIST;
}
}  // namespace

// Only ends lookups by name; existing objects and subclasses keep working, and the class still has
// to be freed with FreeClass.
void IntuitionIFace::RemoveClass(IClass *cl) {
    if (!cl || cl == &root_class || cl == &gadget_class)
        return;
    ClassList &list = class_list();
    std::lock_guard<std::mutex> lock(list.lock);
    remove_locked(list, cl);
}

BOOL IntuitionIFace::FreeClass(IClass *cl) {
    if (!cl || cl == &root_class || cl == &gadget_class)
        return FALSE;
    ClassList &list = class_list();
    {
        std::lock_guard<std::mutex> lock(list.lock);
        // Objects and subclasses point to this class, so it must outlive them: free subclasses
        // first, then their superclass. On refusal the class also stays in the public list.
        if (cl->cl_ObjectCount > 0 || cl->cl_SubclassCount > 0)
            return FALSE;
        remove_locked(list, cl);
        if (cl->cl_Super && cl->cl_Super->cl_SubclassCount > 0)
            cl->cl_Super->cl_SubclassCount--;
    }
    IExec->FreeVec(cl);
    return TRUE;
}

// ---- Objects ------------------------------------------------------------------------------

Object *IntuitionIFace::NewObjectA(IClass *cl, CONST_STRPTR class_id, const TagItem *tags) {
    if (!cl && class_id) {
        ClassList &list = class_list();
        // The lock must be released before dispatch, because rootclass takes the same mutex to
        // count the new object.
        std::lock_guard<std::mutex> lock(list.lock);
        cl = find_public_locked(list, class_id);
    }
    if (!cl)
        return nullptr;
    opSet msg = {OM_NEW, const_cast<TagItem *>(tags), nullptr};
    // The class goes in twice: once to choose the dispatcher, once as the object argument, from
    // which rootclass learns the true class.
    return reinterpret_cast<Object *>(dispatch(cl, cl, reinterpret_cast<Msg>(&msg)));
}

void IntuitionIFace::DisposeObject(Object *o) {
    if (!o)
        return;
    MsgHeader msg = {OM_DISPOSE};
    DoMethodA(o, &msg);
}

uintptr_t IntuitionIFace::SetAttrsA(Object *o, const TagItem *tags) {
    if (!o)
        return 0;
    opSet msg = {OM_SET, const_cast<TagItem *>(tags), nullptr};
    return DoMethodA(o, reinterpret_cast<Msg>(&msg));
}

uint32 IntuitionIFace::GetAttr(uint32 attr, Object *o, uintptr_t *storage) {
    if (!o || !storage)
        return 0;
    opGet msg = {OM_GET, attr, storage};
    // Whatever non-zero value a dispatcher returns is reduced to 1; on 0 the storage may not have
    // been written.
    return DoMethodA(o, reinterpret_cast<Msg>(&msg)) ? 1 : 0;
}

IClass *intuition_host::find_class(const char *id) {
    if (!id)
        return nullptr;
    ClassList &list = class_list();
    std::lock_guard<std::mutex> lock(list.lock);
    return find_public_locked(list, id);
}
