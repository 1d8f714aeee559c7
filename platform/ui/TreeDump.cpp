/*
 * Turns a view tree into nested dictionaries by recursion: each view describes itself, then the
 * texts of its layers and the entries of its subviews are added. The search walks that finished
 * data, not the live views.
 */
#include "ui/TreeDump.h"

#include "ui/Layer.h"
#include "ui/View.h"

namespace ui {

namespace {

// Text drawn by text layers inside the view's layer (labels of several colours are drawn that way).
void addLayerText(Layer const& layer, fnd::Array& out)
{
    for (auto const& sub : layer.sublayers()) {
        // A hidden text layer's own string is left out, but the layers inside it are still
        // visited.
        if (auto* text = dynamic_cast<TextLayer const*>(sub.get()); text && !text->isHidden())
            out.push_back(text->string());
        addLayerText(*sub, out);
    }
}

fnd::Value describeTree(View const& v)
{
    fnd::Dictionary d;
    v.describe(d);
    fnd::Array layerText;
    addLayerText(v.layer(), layerText);
    if (!layerText.empty())
        d["layerText"] = std::move(layerText);
    fnd::Array subs;
    for (auto const& s : v.subviews())
        subs.push_back(describeTree(*s));
    if (!subs.empty())
        d["subviews"] = std::move(subs);
    return d;
}

}

fnd::Value dumpTree(View& root)
{
    root.layoutIfNeeded();
    return describeTree(root);
}

std::string dumpTreeJson(View& root, bool pretty)
{
    return dumpTree(root).toJson(pretty);
}

fnd::Value findInDump(fnd::Value const& dump, std::string const& name)
{
    // The isString test keeps an entry without a "name" from matching when an empty name is
    // sought.
    if (dump["name"].stringValue() == name && dump["name"].isString())
        return dump;
    for (auto const& s : dump["subviews"].arrayValue()) {
        auto found = findInDump(s, name);
        if (!found.isNull())
            return found;
    }
    return {};
}

}
