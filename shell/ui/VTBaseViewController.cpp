/*
 * A base screen controller providing timed success and error notices that can pop the screen
 * afterwards, plus a one- or two-line navigation title laid out by orientation and device. It also
 * sets the default navigation bar look and keeps an optional table fitted to the view. viewDidLoad
 * creates the title views and refreshView sizes them, while viewWillAppear and rotation refit the
 * table and lay out the title again. Observers added through observeNotification are removed
 * whenever the screen is about to disappear. The table methods give an empty table unless a
 * subclass overrides them.
 */
#include "shell/ui/VTBaseViewController.h"

#include <algorithm>
#include <cassert>

#include "core/util/CommonUtilObject.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/NTNotifyHUD.h"
#include "shell/ui/NavigationBarLook.h"

using pf::ui::Color;
using pf::ui::Label;
using pf::ui::Rect;

namespace {

bool deviceIsTablet() { return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet; }

bool interfaceIsLandscape() { return pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation()); }

// Each title line is measured as wrapped text in a box of this size.
constexpr pf::ui::Size kTitleMeasureBox{296, 9999};

// A missing title is measured as an empty string. The width is limited to 296 points, so a long
// title wraps and is measured taller.
pf::ui::Size measure(const std::optional<std::string>& text, const pf::ui::Font& font) {
    return pf::ui::TextMetrics::boundingSize(text.value_or(""), font, kTitleMeasureBox, pf::ui::LineBreakMode::WordWrap);
}

// sizeToFit runs on empty text, and refreshView sets the real frames later. The text is white on
// systems below 7 and black otherwise.
std::shared_ptr<Label> makeTitleLabel(const pf::ui::Font& font) {
    auto label = std::make_shared<Label>();
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    label->setText("");
    label->setAdjustsFontSizeToFitWidth(false);
    label->setFont(font);
    label->sizeToFit();
    label->setTextColor(CommonUtilObject::belowOS7() ? Color::white() : Color::black());
    if (CommonUtilObject::belowOS7())
        label->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    return label;
}

}  // namespace

VTBaseViewController::VTBaseViewController(std::string nibName) : ViewController(std::move(nibName)) {}

VTBaseViewController::~VTBaseViewController() = default;

// --- Notices ------------------------------------------------------------------

void VTBaseViewController::NotifyWithErrorMessage(const std::string& message) {
    notify(kErrorImageName, message, false);
}

void VTBaseViewController::NotifyWithErrorMessageAndPopViewController(const std::string& message) {
    notify(kErrorImageName, message, true);
}

void VTBaseViewController::NotifyWithSuccessMessageAndPopViewController(const std::string& message) {
    notify(kSuccessImageName, message, true);
}

void VTBaseViewController::NotifyWithSuccessMessage(const std::string& message) {
    notify(kSuccessImageName, message, false);
}

// Must run on the main thread; this is asserted in debug builds. The notice is 80 points narrower
// than the view and 80 points tall, centred 20 points (below 7) or 80 points above the view's
// centre. notifyHUD_ holds only the latest notice.
void VTBaseViewController::notify(const char* imageName, const std::string& message, bool popAfterwards) {
    assert(pf::isMainThread());
    std::shared_ptr<pf::ui::View> v = view();
    auto hud = NTNotifyHUD::notifyHUDWithImage(pf::ui::Image::named(imageName, {kNoticeImageSide, kNoticeImageSide}),
                                               message, Rect{0, 0, v->frame().width() - 80, 80});
    notifyHUD_ = hud;
    const double up = CommonUtilObject::belowOS7() ? 20 : 80;
    hud->setCenter({v->center().x, v->center().y - up});
    v->addSubview(hud);
    // Each notice removes itself, never a later one that took its place, so
    // none is left behind in the view.
    std::weak_ptr<NTNotifyHUD> weakHud = hud;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    hud->presentWithDuration(kNoticeSeconds, kNoticeFadeSeconds, v.get(), [weakHud, weakSelf, popAfterwards] {
        // Both captures are weak, so a pending notice keeps neither the notice view nor the
        // controller alive.
        if (auto h = weakHud.lock()) h->removeFromSuperview();
        if (!popAfterwards) return;
        auto self = weakSelf.lock();
        if (!self) return;
        // Only this screen: it may have been left or covered meanwhile.
        pf::ui::NavigationController* nav = self->navigationController();
        if (nav && nav->topViewController() == self) nav->popViewController(true);
    });
}

// --- Title --------------------------------------------------------------------

void VTBaseViewController::createNavTitle() {
    // The title views are built only if a title was set before this call. Otherwise later
    // setNavTitle calls just store the text, since the label pointer stays null.
    if (!navTitle_) return;
    titleContainer_ = std::make_shared<Label>(Rect{});
    titleContainer_->setBackgroundColor(Color::clear());
    titleContainer_->setAutoresizesSubviews(true);
    navTitleView_ = makeTitleLabel(getNavTitleFont());
    navSubTitleView_ = makeTitleLabel(getNavSubTitleFont());
    titleContainer_->addSubview(navTitleView_);
    titleContainer_->addSubview(navSubTitleView_);
    if (CommonUtilObject::belowOS7())
        titleContainer_->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth |
                                             pf::ui::autoresizing::FlexibleHeight);
    navigationItem().titleView = titleContainer_;
}

void VTBaseViewController::setNavTitle(std::optional<std::string> title) {
    navTitle_ = std::move(title);
    // Before createNavTitle has built the label, the text is only stored, and refreshView applies
    // it later.
    if (navTitleView_) navTitleView_->setText(navTitle_.value_or(""));
}

void VTBaseViewController::setNavSubTitle(std::optional<std::string> subTitle) {
    navSubTitle_ = std::move(subTitle);
    if (navSubTitleView_) navSubTitleView_->setText(navSubTitle_.value_or(""));
}

pf::ui::Font VTBaseViewController::getNavTitleFont() const {
    // Only a phone in landscape gets the smaller fonts: 16 for the title and 11 for the subtitle,
    // instead of 17 and 13.
    return pf::ui::Font::boldSystem(!deviceIsTablet() && interfaceIsLandscape() ? 16 : 17);
}

pf::ui::Font VTBaseViewController::getNavSubTitleFont() const {
    return pf::ui::Font::boldSystem(!deviceIsTablet() && interfaceIsLandscape() ? 11 : 13);
}

void VTBaseViewController::refreshView() {
    // Does nothing until the title views exist and the view is loaded, so calls made before
    // viewDidLoad have no effect.
    if (!titleContainer_ || !navTitleView_ || !navSubTitleView_ || !isViewLoaded()) return;
    // barHeight is used only in landscape, where it is 44 on a tablet and 32 otherwise. Portrait
    // always uses 44.
    const double barHeight = deviceIsTablet() ? 44 : 32;
    const bool landscape = interfaceIsLandscape();
    const double viewWidth = view()->frame().width();
    const pf::ui::Font titleFont = getNavTitleFont();
    const pf::ui::Font subTitleFont = getNavSubTitleFont();
    const pf::ui::Size t = measure(navTitle_, titleFont);
    const double th = t.height;

    double w = t.width;
    double height = 0;
    if (navSubTitle_ && !navSubTitle_->empty()) {
        const pf::ui::Size s = measure(navSubTitle_, subTitleFont);
        const double sh = s.height;
        w = std::max(t.width, s.width);
        double y = 0;
        double subY = 0;
        if (!landscape) {
            height = 44;
            // Portrait leaves 3 points between the lines. With th = 20 and sh = 15, y = (44 − 20 −
            // 15 − 6)/2 = 1.5 and the subtitle starts at 24.5. y is clamped at 0 when the lines do
            // not fit.
            y = std::max((44 - th - sh - 6) / 2, 0.0);
            subY = y + th + 3;
        } else {
            height = barHeight;
            // Landscape has no gap between the lines. With barHeight 32, th = 19 and sh = 13, y =
            // 0 and the subtitle starts at 19.
            y = std::max((barHeight - th - sh) / 2, 0.0);
            subY = y + th;
        }
        navTitleView_->setFrame({0, y, w, th});
        navSubTitleView_->setFrame({0, subY, w, sh});
        navTitleView_->setFont(titleFont);
        navSubTitleView_->setFont(subTitleFont);
        navTitleView_->setHidden(false);
        navSubTitleView_->setHidden(false);
    } else {
        // A missing or empty subtitle hides its label, and the width comes from the title alone.
        navSubTitleView_->setHidden(true);
        navTitleView_->setHidden(false);
        if (!landscape) {
            height = 44;
            navTitleView_->setFrame({0, (44 - th) / 2, w, th});
        } else {
            height = barHeight;
            navTitleView_->setFrame({0, (barHeight - th) / 2, w, th});
            // The font is applied only in this landscape branch. In portrait without a subtitle,
            // the title keeps the font it was created with or last given.
            navTitleView_->setFont(titleFont);
        }
    }
    // The container is centred on the view's width at y 0, and its height is the bar height chosen
    // above.
    titleContainer_->setFrame({(viewWidth - w) / 2, 0, w, height});
    navTitleView_->setText(navTitle_.value_or(""));
    navSubTitleView_->setText(navSubTitle_.value_or(""));
}

void VTBaseViewController::setNavigationBarDefault() {
    if (pf::ui::NavigationController* nav = navigationController()) applyDefaultNavigationBarLook(*nav->navigationBar());
}

// --- Life cycle ---------------------------------------------------------------

void VTBaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb(1, 1, 1, 1));
    if (myTableView_) {
        myTableView_->setBackgroundColor(Color::rgb(1, 1, 1, 1));
        myTableView_->setBackgroundView(nullptr);
    }
    // The top edge is left out of the extended layout.
    setEdgesForExtendedLayout(pf::ui::rectedge::Left | pf::ui::rectedge::Bottom | pf::ui::rectedge::Right);
    // Adds 120 points of blank space after the last row.
    if (myTableView_) myTableView_->setTableFooterView(std::make_shared<pf::ui::View>(Rect{0, 0, view()->frame().width(), 120}));
    createNavTitle();
    refreshView();
}

void VTBaseViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // Below 7 nothing further runs, so topHeight_, bottomHeight_ and bottomMargin_ keep their
    // earlier values.
    if (CommonUtilObject::belowOS7()) return;
    std::shared_ptr<pf::ui::View> v = view();
    const Rect b = v->bounds();
    // Moving the bounds origin up by the top guide length makes y 0 in subviews fall that far down
    // the screen.
    v->setBounds({b.x(), -topLayoutGuideLength(), b.width(), b.height()});
    const pf::ui::EdgeInsets insets = v->safeAreaInsets();
    // A safe-area top of 47 gives 91, and none gives 64. A bottom inset of 34 makes bottomMargin_
    // −15, and 0 makes it −49.
    topHeight_ = static_cast<float>(insets.top > 0 ? insets.top + 44 : 64);
    bottomHeight_ = static_cast<float>(std::max(insets.bottom, 0.0));
    bottomMargin_ = bottomHeight_ - 49;
}

void VTBaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setNavigationBarDefault();
    // Runs the rotation handler with zero duration so the table and title fit the current
    // orientation before the screen appears.
    willAnimateRotationToInterfaceOrientation(interfaceOrientation(), 0);
}

void VTBaseViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Observers added through observeNotification are keyed by this same weak pointer, so they are
    // removed here. Nothing in this class adds them back when the screen appears again.
    pf::NotificationCenter::defaultCenter().removeObservers(weak_from_this());
}

void VTBaseViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                     double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (myTableView_) {
        const Rect b = view()->frame();
        // The table is set to the view's full size at the origin and reloaded so its cells are
        // laid out for the new width.
        myTableView_->setFrame({0, 0, b.width(), b.height()});
        myTableView_->reloadData();
    }
    refreshView();
}

pf::NotificationCenter::Token VTBaseViewController::observeNotification(
    const std::string& name, std::function<void(const pf::Notification&)> fn) {
    return pf::NotificationCenter::defaultCenter().addObserver(weak_from_this(), name, std::move(fn));
}

// --- Table --------------------------------------------------------------------

int VTBaseViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 0; }

// With zero rows reported this is not asked for, unless a subclass overrides the row count but not
// this method.
std::shared_ptr<pf::ui::TableViewCell> VTBaseViewController::cellForRow(pf::ui::TableView&,
                                                                       const pf::ui::IndexPath&) {
    return std::make_shared<pf::ui::TableViewCell>();
}
