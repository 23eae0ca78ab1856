#pragma once

#include "vantrel/app/panels/TargetList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::vantrel
{

/** The pop-over in which the user picks the targets to master: the target menu's main groups in
    one list, ended by the more row, and its further groups (standards, services, other) in a
    second list left of it while that is open. The picker takes no clicks itself. Message thread
    only. */
class TargetPicker : public juce::Component
{
public:
    /** Both lists listen to the desk; the look-and-feel (which may be null) is the own number
        menus' and must outlive the picker. */
    TargetPicker(Desk& desk, juce::LookAndFeel* look);

    /** 340 wide, or 688 while the second list is open; as high as the taller list shown. */
    juce::Point<int> preferredSize() const;

    /** Opens the second list and tells onResize. */
    void openMore();

    /** Hides the picker; when the second list was open, folds it and tells onResize. */
    void close();

    bool isMoreOpen() const { return moreOpen; }

    void resized() override;

    /** The main groups' list, ending with the more row. */
    TargetList first;
    /** The further groups' list, shown while open. */
    TargetList second;

    /** Called whenever the preferred size changes because the second list opened or folded. */
    std::function<void()> onResize;

private:
    void fold();

    bool moreOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TargetPicker)
};

} // namespace orvello::vantrel
