#include "shell/MoreAppsViewController.h"

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"
#include "shell/AppGlobals.h"
#include "shell/TabulinkSite.h"

namespace {

using pf::ui::Font;
using pf::ui::Rect;

constexpr double kMaxDescriptionHeight = 400;

}  // namespace

MoreAppsViewController::MoreAppsViewController(std::string nibName) : ViewController(std::move(nibName)) {
    for (const MoreAppsProduct& p : loadProducts()) {
        appNames_.push_back(tr(p.name));
        logos_.push_back(p.logo);
        descriptions_.push_back(tr(p.description));
    }
}

std::vector<MoreAppsProduct> MoreAppsViewController::loadProducts() {
    std::vector<MoreAppsProduct> products;
    auto path = pf::Bundle::main().pathForResource(kProductsResource, "plist");
    if (!path) return products;
    pf::Error error;
    auto list = pf::PropertyList::readFile(*path, &error);
    if (!list || !list->isArray()) {
        pf::log(pf::LogLevel::Error, "The list of other apps could not be read: " + error.localizedDescription);
        return products;
    }
    for (const pf::Value& item : list->arrayValue()) {
        if (!item.isDictionary()) continue;
        products.push_back({item["name"].stringValue(), item["logo"].stringValue(), item["description"].stringValue(),
                            item["storeId"].stringValue()});
    }
    return products;
}

std::string MoreAppsViewController::storeURL(const std::string& storeId) {
    if (CommonUtilObject::belowOS7()) return pf::format("https://%@/app/id%@", TabulinkSite::kStoreHost, storeId);
    return pf::format("itms-apps://%@/app/id%@", TabulinkSite::kStoreHost, storeId);
}

void MoreAppsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(tr("More Apps"));
    view()->setBackgroundColor(AppGlobals::backgroundColor());
    if (!appsView_) return;
    appsView_->setBackgroundColor(pf::ui::Color::clear());
    if (!CommonUtilObject::belowOS6()) appsView_->setBackgroundView(nullptr);
    if (!CommonUtilObject::belowOS7())
        appsView_->setTableHeaderView(std::make_shared<pf::ui::View>(Rect{0, 0, appsView_->frame().width(), 0.01}));
}

void MoreAppsViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                       double duration) {
    ViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (appsView_) appsView_->reloadData();
}

int MoreAppsViewController::getRowWidth() {
    const double less = pf::Device::shared().idiom() == pf::Device::Idiom::Tablet ? 110 : 40;
    return static_cast<int>(view()->frame().width() - less);
}

double MoreAppsViewController::rowHeight(int row) {
    if (row < 0 || row >= static_cast<int>(descriptions_.size())) return 0;
    const std::string& description = descriptions_[static_cast<std::size_t>(row)];
    pf::log(pf::LogLevel::Debug, description);
    return pf::ui::TextMetrics::boundingSize(description, Font::system(14),
                                             {double(getRowWidth() - 95), kMaxDescriptionHeight})
               .height +
           10;
}

double MoreAppsViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    return rowHeight(indexPath.row);
}

std::shared_ptr<pf::ui::TableViewCell> MoreAppsViewController::cellForRow(pf::ui::TableView& table,
                                                                          const pf::ui::IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) {
        cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
        auto icon = std::make_shared<pf::ui::ImageView>(Rect{18, 0, 57, 57});
        icon->setTag(kIconTag);
        cell->contentView()->addSubview(icon);
        auto name = std::make_shared<pf::ui::Label>(Rect{2, 0, 90, 15});
        name->setTag(kNameTag);
        name->setFont(Font::system(10));
        name->setTextAlignment(pf::ui::TextAlignment::Center);
        name->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);
        name->setNumberOfLines(2);
        name->setBackgroundColor(pf::ui::Color::clear());
        cell->contentView()->addSubview(name);
        auto description = std::make_shared<pf::ui::Label>(Rect{95, 2, 0, 0});
        description->setTag(kDescriptionTag);
        description->setFont(Font::system(14));
        description->setTextAlignment(pf::ui::TextAlignment::Left);
        description->setLineBreakMode(pf::ui::LineBreakMode::WordWrap);
        description->setNumberOfLines(8);
        description->setBackgroundColor(pf::ui::Color::clear());
        cell->contentView()->addSubview(description);
    }
    const int row = indexPath.row;
    if (row < 0 || row >= static_cast<int>(logos_.size())) return cell;
    const auto i = static_cast<std::size_t>(row);
    const double h = rowHeight(row);
    const int d = (static_cast<int>(h) - 72) / 2;  // truncated toward zero
    if (auto icon = std::dynamic_pointer_cast<pf::ui::ImageView>(cell->contentView()->viewWithTag(kIconTag))) {
        icon->setFrame({18, double(d + 2), 57, 57});
        icon->setImage(pf::ui::Image::named(logos_[i]));
    }
    if (auto name = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kNameTag))) {
        name->setFrame({2, double(d + 60), 90, 15});
        name->setText(appNames_[i]);
    }
    if (auto description =
            std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(kDescriptionTag))) {
        description->setFrame({95, 2, double(getRowWidth() - 95), h - 6});
        description->setText(descriptions_[i]);
    }
    return cell;
}

void MoreAppsViewController::didSelectRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(appNames_.size())) return;
    const std::string& name = appNames_[static_cast<std::size_t>(indexPath.row)];
    for (const MoreAppsProduct& p : loadProducts()) {
        if (!pf::equalsIgnoringCase(name, tr(p.name))) continue;
        pf::ui::Application::shared().openURL(storeURL(p.storeId));
        return;
    }
}
