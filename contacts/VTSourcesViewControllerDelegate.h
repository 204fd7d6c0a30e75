#pragma once

#include <memory>
#include <optional>
#include <string>

class VTSource;
class VTSourcesViewController;

// What the source chooser asks of the screen that pushed it. Main thread.
class VTSourcesViewControllerDelegate {
public:
    virtual ~VTSourcesViewControllerDelegate() = default;

    // The user chose `source` (null: the in-app book). True when the choice
    // is taken (the delegate then moves on by itself); false with the text
    // to show in `errorMessage`.
    virtual bool vtSourcesViewController_selectedSource_errorMessage(VTSourcesViewController& chooser,
                                                                      const std::shared_ptr<VTSource>& source,
                                                                      std::optional<std::string>& errorMessage) = 0;
    // Cancel: the delegate takes the chooser away.
    virtual void vtSourcesViewControllerDidCancel(VTSourcesViewController& chooser) = 0;
};
