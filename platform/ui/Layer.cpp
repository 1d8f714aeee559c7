/*
 * Keeps the layer tree's two-way links consistent and passes each change up to the view at the
 * root.
 */
#include "ui/Layer.h"

#include <algorithm>

#include "ui/View.h"

namespace ui {

Layer::~Layer()
{
    // Sublayers may be owned elsewhere and live on, so their raw parent pointers must be cleared.
    for (auto& s : m_sublayers)
        s->m_superlayer = nullptr;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer)
{
    insertSublayer(std::move(layer), m_sublayers.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index)
{
    if (!layer || layer.get() == this)
        return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    // Clamped after the removal, since leaving this same parent shortens the list.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + std::ptrdiff_t(index), layer);
    layer->m_superlayer = this;
    changed();
}

void Layer::removeFromSuperlayer()
{
    auto* parent = m_superlayer;
    if (!parent)
        return;
    // Must precede the unlinking; the erase below may destroy this layer.
    parent->changed();
    m_superlayer = nullptr;
    auto& v = parent->m_sublayers;
    v.erase(std::remove_if(v.begin(), v.end(), [this](auto const& l) { return l.get() == this; }), v.end());
}

void Layer::changed()
{
    Layer const* root = this;
    while (root->m_superlayer)
        root = root->m_superlayer;
    if (root->m_view)
        root->m_view->layerDidChange();
}

void Layer::draw(Canvas&) {}

}
