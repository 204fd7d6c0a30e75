#include "platform/ui/Animation.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/View.h"

namespace pf::ui {
namespace {

// Blocks being run, innermost last; changes belong to the innermost one.
std::vector<std::shared_ptr<Animation>>& openBlocks() {
    static std::vector<std::shared_ptr<Animation>> blocks;
    return blocks;
}

std::size_t& pending() {
    static std::size_t count = 0;
    return count;
}

}  // namespace

void Animation::run(double duration, const std::function<void()>& animations,
                    std::function<void(bool finished)> completion) {
    assert(pf::isMainThread());
    auto animation = std::make_shared<Animation>(std::move(completion));
    ++pending();
    openBlocks().push_back(animation);
    if (animations) animations();
    openBlocks().pop_back();
    // The timer holds the animation until it fires or is invalidated.
    animation->timer_ = pf::RunLoop::main().performAfter(
        duration > 0 ? duration : 0, [animation] { animation->finish(true); }, {pf::kCommonRunLoopModes});
}

void Animation::noteChange(View& view) {
    if (openBlocks().empty()) return;
    std::shared_ptr<Animation> current = openBlocks().back();
    auto& mine = view.animations_;
    if (std::find(mine.begin(), mine.end(), current) != mine.end()) return;
    // Older animations of this view end unfinished; finish() edits `mine`.
    std::vector<std::shared_ptr<Animation>> older = mine;
    for (const auto& a : older) a->finish(false);
    mine.push_back(current);
    current->views_.push_back(view.weak_from_this());
}

void Animation::interruptTree(View& view) {
    std::vector<std::shared_ptr<Animation>> found;
    std::vector<View*> views;
    view.collectViews(views);
    for (View* v : views) found.insert(found.end(), v->animations_.begin(), v->animations_.end());
    for (const auto& a : found) a->finish(false);
}

std::size_t Animation::pendingCount() { return pending(); }

void Animation::finish(bool finished) {
    if (done_) return;
    done_ = true;
    --pending();
    auto self = shared_from_this();
    if (timer_) timer_->invalidate();
    for (const auto& weak : views_) {
        if (auto v = weak.lock()) {
            auto& list = v->animations_;
            list.erase(std::remove(list.begin(), list.end(), self), list.end());
        }
    }
    views_.clear();
    if (!completion_) return;
    auto completion = std::move(completion_);
    if (finished) {
        completion(true);
    } else {
        // Never inside the call that interrupted it (another animation block
        // or a removal in progress).
        pf::RunLoop::main().post([completion = std::move(completion)] { completion(false); });
    }
}

}  // namespace pf::ui
