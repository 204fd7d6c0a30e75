#pragma once

#include <memory>

#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/View.h"

namespace pf::ui {

// A view whose content is larger than itself and moves under it. The
// content offset is the content point shown at the top left.
//
// Thread safety: main thread only.
class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = {});

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin; }
    // Moves the content and tells the delegate; no limit is enforced.
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets inset) { contentInset_ = inset; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }
    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The user puts a finger on the content and starts to drag it (nothing
    // when scrolling is off). Views built on this one may take their delegate
    // from elsewhere by overriding the hook below.
    void beginDragging();

protected:
    virtual std::shared_ptr<ScrollViewDelegate> delegateForScrolling() const { return scrollDelegate(); }
    // The content has moved (before the delegate hears of it); views that
    // show a window onto their content bring it up to date here.
    virtual void contentOffsetDidChange() {}

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace pf::ui
