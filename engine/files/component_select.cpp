// Component selection: selecting and deselecting with propagation along the
// subcomponent tree and the "requires" links, the fallback state of
// components that are only required, the locks that keep a required
// component selected, clearing whole trees and applying setup types.
#include "files/component_select.h"

#include <windows.h>

#include <cstring>

#include "files/component_tree.h"

namespace {

using comptree::Fail;
using comptree::IsSelected;
using comptree::kMaxDepth;

// Propagation bounds: the requires links of a descriptor may form cycles
// and chains; one selection never needs more steps than this, so a run that
// does is stopped instead of recursing without end.
constexpr unsigned kMaxSteps = 100000;

struct SelectRun {
    Media* media;
    unsigned steps;
};

int SetState(SelectRun& run, MdComponent* x, bool select, unsigned depth);

void Mark(MdComponent* c, bool select) { c->props[kSelSelected] = select ? 1 : 0; }

// Sets the selected flag of every descendant, without propagation.
void MarkDescendants(const Media* media, MdComponent* c, bool select, unsigned depth)
{
    if (depth > kMaxDepth) return;
    for (unsigned i = 0; i < c->subs.count; ++i) {
        MdComponent* sub = comptree::SubAt(media, c, i);
        if (!sub) continue;
        Mark(sub, select);
        MarkDescendants(media, sub, select, depth + 1);
    }
}

// Selects, through SetState, every component `y` requires that is not selected.
int SelectRequired(SelectRun& run, MdComponent* y, unsigned depth)
{
    for (unsigned i = 0; i < y->required.count; ++i) {
        MdComponent* r = comptree::Named(run.media, y->required, i);
        if (!r || IsSelected(r)) continue;
        const int rc = SetState(run, r, true, depth + 1);
        if (rc < 0) return rc;
    }
    return 0;
}

// Selects what every descendant of `c` requires.
int SelectRequiredBelow(SelectRun& run, MdComponent* c, unsigned depth, unsigned level)
{
    if (level > kMaxDepth) return 0;
    for (unsigned i = 0; i < c->subs.count; ++i) {
        MdComponent* sub = comptree::SubAt(run.media, c, i);
        if (!sub) continue;
        int rc = SelectRequired(run, sub, depth);
        if (rc == 0) rc = SelectRequiredBelow(run, sub, depth, level + 1);
        if (rc < 0) return rc;
    }
    return 0;
}

bool AnyDependentSelected(const Media* media, const MdComponent* r)
{
    for (unsigned i = 0; i < r->dependents.count; ++i) {
        const MdComponent* d = comptree::Named(media, r->dependents, i);
        if (d && IsSelected(d)) return true;
    }
    return false;
}

// A component `y` no longer selected lets go of what it requires: a visible
// required component stays as it is; an invisible one returns to its
// fallback state once no selected component requires it.
int Release(SelectRun& run, MdComponent* y, unsigned depth)
{
    for (unsigned i = 0; i < y->required.count; ++i) {
        MdComponent* r = comptree::Named(run.media, y->required, i);
        if (!r || comptree::IsVisible(run.media, r) || AnyDependentSelected(run.media, r)) continue;
        const bool fallback = r->fallback != 0;
        // Already in its fallback state: nothing to propagate (this also
        // ends cycles of components requiring each other).
        if (IsSelected(r) == fallback) continue;
        const int rc = SetState(run, r, fallback, depth + 1);
        if (rc < 0) return rc;
    }
    return 0;
}

// Clears every descendant of `c`, releasing each.
int ClearBelow(SelectRun& run, MdComponent* c, unsigned depth, unsigned level)
{
    if (level > kMaxDepth) return 0;
    for (unsigned i = 0; i < c->subs.count; ++i) {
        MdComponent* sub = comptree::SubAt(run.media, c, i);
        if (!sub) continue;
        Mark(sub, false);
        int rc = Release(run, sub, depth);
        if (rc == 0) rc = ClearBelow(run, sub, depth, level + 1);
        if (rc < 0) return rc;
    }
    return 0;
}

bool AnySubSelected(const Media* media, const MdComponent* c)
{
    for (unsigned i = 0; i < c->subs.count; ++i) {
        const MdComponent* sub = comptree::SubAt(media, c, i);
        if (sub && IsSelected(sub)) return true;
    }
    return false;
}

int SetState(SelectRun& run, MdComponent* x, bool select, unsigned depth)
{
    if (++run.steps > kMaxSteps || depth > kMaxSteps / 100) return kMeInternal;
    int rc;
    if (select) {
        Mark(x, true);
        MarkDescendants(run.media, x, true, 0);
        for (MdComponent* a = ComponentParent(run.media, x); a && !IsSelected(a); a = ComponentParent(run.media, a)) {
            Mark(a, true);
            if ((rc = SelectRequired(run, a, depth)) < 0) return rc;
        }
        if ((rc = SelectRequired(run, x, depth)) < 0) return rc;
        return SelectRequiredBelow(run, x, depth, 0);
    }
    Mark(x, false);
    if ((rc = ClearBelow(run, x, depth, 0)) < 0) return rc;
    for (MdComponent* a = ComponentParent(run.media, x); a; a = ComponentParent(run.media, a)) {
        if (AnySubSelected(run.media, a)) break;
        Mark(a, false);
        if ((rc = Release(run, a, depth)) < 0) return rc;
    }
    return Release(run, x, depth);
}

// True when some descendant of `root` (below `c`) has a selected dependent
// outside `root`'s subtree.
bool LockedFromOutside(const Media* media, const MdComponent* root, const MdComponent* c, unsigned level)
{
    if (level > kMaxDepth) return false;
    for (unsigned i = 0; i < c->subs.count; ++i) {
        const MdComponent* sub = comptree::SubAt(media, c, i);
        if (!sub) continue;
        for (unsigned k = 0; k < sub->dependents.count; ++k) {
            const MdComponent* d = comptree::Named(media, sub->dependents, k);
            if (d && IsSelected(d) && !comptree::InSubtree(root, d)) return true;
        }
        if (LockedFromOutside(media, root, sub, level + 1)) return true;
    }
    return false;
}

void LockSubtree(const Media* media, MdComponent* c, unsigned level)
{
    c->flags |= kComponentLocked;
    if (level > kMaxDepth) return;
    for (unsigned i = 0; i < c->subs.count; ++i)
        if (MdComponent* sub = comptree::SubAt(media, c, i)) LockSubtree(media, sub, level + 1);
}

// Recomputes the lock flags of `x` and its subtree.
void Relock(const Media* media, MdComponent* x, unsigned level)
{
    x->flags &= static_cast<uint16_t>(~kComponentLocked);
    if (IsSelected(x)) {
        if (AnyDependentSelected(media, x)) {
            LockSubtree(media, x, level);
            return;
        }
        if (LockedFromOutside(media, x, x, level)) x->flags |= kComponentLocked;
    }
    if (level > kMaxDepth) return;
    for (unsigned i = 0; i < x->subs.count; ++i)
        if (MdComponent* sub = comptree::SubAt(media, x, i)) Relock(media, sub, level + 1);
}

void RelockAll(const Media* media)
{
    for (MdComponent* c = media->descriptor->components.get(); c; c = c->next.get())
        if (comptree::IsTopLevel(media, c)) Relock(media, c, 0);
}

void ClearTree(const Media* media, MdComponent* c)
{
    Mark(c, false);
    MarkDescendants(media, c, false, 0);
}

}  // namespace

int ComponentSelect(const char* media, const char* component, int state)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    if (comptree::IsLocked(c)) return Fail(media, component, kMeLocked);
    const bool select = state != 0;
    if (IsSelected(c) == select) return 0;
    SelectRun run{m, 0};
    const int rc = SetState(run, c, select, 0);
    if (!comptree::IsVisible(m, c) && c->dependents.count) c->fallback = select ? 1 : 0;
    RelockAll(m);
    return rc < 0 ? Fail(media, component, rc) : 0;
}

int ComponentIsSelected(const char* media, const char* component, int* selected)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    if (!selected) return Fail(media, component, kMeArgument);
    *selected = IsSelected(c) ? 1 : 0;
    return 0;
}

int ComponentIsLocked(const char* media, const char* component, int* locked)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    if (!locked) return Fail(media, component, kMeArgument);
    *locked = comptree::IsLocked(c) ? 1 : 0;
    return 0;
}

int ComponentDeselectTree(const char* media, const char* component)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    if (!component || !component[0]) {
        for (MdComponent* c = m->descriptor->components.get(); c; c = c->next.get())
            if (comptree::IsTopLevel(m, c)) ClearTree(m, c);
    } else {
        MdComponent* c = comptree::ExistingComponent(m, media, component);
        if (!c) return kMeNoComponent;
        ClearTree(m, c);
    }
    // Locks follow the selection: a component whose dependents were all
    // cleared here must not stay locked.
    RelockAll(m);
    return 0;
}

int SetupTypeApply(const char* media, const char* setupType)
{
    Media* m = media ? MediaFind(media) : nullptr;
    if (!m || !m->descriptor) return MediaSetError(media, nullptr, nullptr, nullptr, kMeNoSetupTypes);
    const auto* section = reinterpret_cast<const MdSetupTypeSection*>(m->descriptor->setupTypes.get());
    if (m->descriptorOnly || !section) return MediaSetError(media, nullptr, nullptr, nullptr, kMeNoSetupTypes);
    if (section->count == 0 || !section->slots) return 0;
    ComponentDeselectTree(media, "");
    const char* wanted = setupType ? setupType : "";
    for (uint32_t i = 0; i < section->count; ++i) {
        const MdSetupType* type = section->slots.get()[i].get();
        if (!type || lstrcmpiA(comptree::Text(type->name), wanted) != 0) continue;
        for (uint32_t k = 0; k < type->componentCount && type->components; ++k) {
            const char* name = comptree::Text(type->components.get()[k]);
            if (name[0]) ComponentSelect(media, name, 1);
        }
    }
    return 0;
}
