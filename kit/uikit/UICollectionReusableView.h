#pragma once

#include "kit/uikit/UICollectionViewLayout.h"
#include "kit/uikit/UIView.h"

#include <string>

/// A view a collection view hands out again by reuse identifier: the base of its cells and of
/// its supplementary views (section headers and footers). Main queue only.
class UICollectionReusableView : public UIView {
public:
    explicit UICollectionReusableView(CGRect frame = CGRect {})
        : UIView(frame) { }

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    /// Called before the collection view hands the view out again.
    virtual void prepareForReuse() { }
    virtual void applyLayoutAttributes(const UICollectionViewLayoutAttributes& attributes) { }

    // Kit wiring by the collection view.
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }

private:
    std::string m_reuseIdentifier;
};
