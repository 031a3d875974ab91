// Binds the component database to the response-file layer, so component
// selections can be recorded per parent and played back.
#include "app/component_response.h"

#include "core/engine_list.h"
#include "files/component_select.h"
#include "files/media_db.h"
#include "ui/response_file.h"

namespace {

bool Children(const char* media, const char* parent, EngineList* names)
{
    return ComponentListSubs(media, parent, names) == 0;
}

bool IsSelected(const char* media, const char* component)
{
    int selected = 0;
    return ComponentIsSelected(media, component, &selected) == 0 && selected;
}

bool HasChildren(const char* media, const char* component)
{
    const Media* m = MediaFind(media);
    const MdComponent* c = m ? MediaFindComponent(m, component) : nullptr;
    return c && c->subs.count > 0;
}

bool Select(const char* media, const char* component, bool selected)
{
    return ComponentSelect(media, component, selected ? 1 : 0) == 0;
}

const ResponseComponentOps kOps = {Children, IsSelected, HasChildren, Select};

}  // namespace

void ComponentResponseBind() { ResponseFileBindComponents(&kOps); }
