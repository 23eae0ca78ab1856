/*
 * Offers a finished master for download, remembers the chosen format and hands the saving to the
 * file dialog and the runner. A delivery with 0 bits stands for the master's own depth and is
 * resolved against the master before it is worded or written, while the choice itself stays
 * unresolved and so fits the next master too. Masters are passed by number and looked up anew at
 * each step, because one may be gone by then. Menu actions and the writer run later and first
 * check that this object still lives.
 */
#include "vantrel/app/runner/Downloads.h"

#include "meter/i18n/Phrasebook.h"
#include "meter/view/Popups.h"
#include "vantrel/app/MenuIcon.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/panels/TargetLook.h"

namespace orvello::vantrel
{

using files::Delivery;
using files::Format;

namespace
{
juce::String wordOfFormat(Format f)
{
    switch (f)
    {
        case Format::wav: return "WAV";
        case Format::aiff: return "AIFF";
        case Format::flac: return "FLAC";
    }
    // Reached just for a value outside the enumerators.
    return "WAV";
}
} // namespace

// Expects a resolved delivery: 0 bits would be worded as a depth of 0.
juce::String wordsOf(Delivery const& delivery)
{
    auto& words = i18n::Phrasebook::shared();
    juce::String const depth =
        delivery.bits == 32 ? words.text("floatDepth") : words.textWith("bitDepth", static_cast<int>(delivery.bits));
    return wordOfFormat(delivery.format) + " " + depth;
}

bool sameDelivery(Delivery const& a, Delivery const& b) noexcept
{
    return a.format == b.format && a.bits == b.bits;
}

Downloads::Downloads(Desk& d, meter::TrackModel& t, MasterRunner& r, juce::LookAndFeel* lf,
                     meter::ConfirmDialog& dialog, std::function<juce::Component&()> host)
    : desk(d), track(t), runner(r), look(lf), saver(dialog, std::move(host))
{
}

std::array<Delivery, 6> const& Downloads::deliveries()
{
    // The order here is the order of the format menu.
    static std::array<Delivery, 6> const all{{
        {Format::wav, 0},
        {Format::wav, 16},
        {Format::wav, 32},
        {Format::aiff, 0},
        {Format::flac, 0},
        {Format::flac, 16},
    }};
    return all;
}

// The master's depth is filled in first and the limit for AIFF and FLAC applied after it, so a
// 32-bit master gives WAV 32 but FLAC 24, and FLAC 16 stays 16. A master without a known depth
// counts as 24. Resolving a second time changes nothing, which lets save() resolve what offered()
// already did.
Delivery Downloads::resolved(int master, Delivery delivery) const
{
    if (delivery.bits == 0)
    {
        Master const* m = desk.find(master);
        delivery.bits = m != nullptr && m->facts.has_value() && m->facts->bitDepth > 0 ? m->facts->bitDepth : 24;
    }
    if (delivery.format != Format::wav && delivery.bits > 23)
        delivery.bits = 24;
    return delivery;
}

// Empty for a master that is gone or not done; the wording, the download and the menu all take
// their cue from this.
std::optional<Delivery> Downloads::offered(int master) const
{
    Master const* m = desk.find(master);
    if (m == nullptr || !Desk::done(*m))
        return std::nullopt;
    return resolved(master, choice);
}

juce::String Downloads::offerWords(int master) const
{
    auto const delivery = offered(master);
    if (!delivery)
        return {};
    return i18n::Phrasebook::shared().textWith("downloadAs", wordsOf(*delivery));
}

void Downloads::download(int master)
{
    if (auto const delivery = offered(master))
        save(master, *delivery);
}

// Asks merely that the master exists, not that it is done as download() does.
void Downloads::save(int master, Delivery delivery)
{
    if (desk.find(master) == nullptr)
        return;
    delivery = resolved(master, delivery);
    auto& words = i18n::Phrasebook::shared();
    saver.save(words.text("saveMasterTitle"), suggested(master, delivery),
               "*" + juce::String(delivery.extension()), words.text("saveTitle"), writer(master, delivery));
}

void Downloads::addTo(juce::PopupMenu& menu, int master)
{
    if (!offered(master))
        return;
    juce::Colour const ink = MenuIcon::inkOf(look);
    // An item may be picked after this object has gone, so each action tests the weak pointer
    // before it touches this.
    std::weak_ptr<bool> const living = alive;

    menu.addItem(MenuIcon::item(offerWords(master), meter::Pill::download, ink, [this, living, master] {
        if (living.lock() != nullptr)
            download(master);
    }));

    juce::PopupMenu formats;
    formats.setLookAndFeel(look);
    for (Delivery const& d : deliveries())
    {
        juce::String const words = wordsOf(resolved(master, d));
        juce::PopupMenu::Item item(d.bits == 0 ? i18n::Phrasebook::shared().textWith("asTheMaster", words) : words);
        item.setEnabled(true);
        // Compares the unresolved entries: on a 16-bit master "WAV as the master" and "WAV 16"
        // both mean 16 bits, yet just the one chosen is ticked.
        item.setTicked(sameDelivery(d, choice));
        // Picking a format stores it for later downloads and does not start one.
        item.setAction([this, living, d] {
            if (living.lock() != nullptr)
                choice = d;
        });
        formats.addItem(std::move(item));
    }
    menu.addSubMenu(i18n::Phrasebook::shared().text("formatMenu"), formats, true,
                    std::make_unique<MenuIcon>(meter::Pill::document, ink), false);
}

void Downloads::show(int master, juce::Rectangle<int> screenArea)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(look);
    addTo(menu, master);
    // addTo() adds nothing for a master that cannot be offered, and then no empty menu pops up.
    if (menu.getNumItems() == 0)
        return;
    popups::show(menu, juce::PopupMenu::Options().withTargetScreenArea(screenArea), nullptr);
}

juce::File Downloads::musicFolder()
{
    // The projects root is <Music>/Mirrowen/Vantrel: one rule finds the Music folder.
    return ProjectFolder::root().getParentDirectory().getParentDirectory();
}

juce::String Downloads::legalTarget(juce::String text)
{
    // createLegalFileName would drop a slash, so it is swapped first for the division slash
    // U+2215: "A/B" keeps a visible stroke instead of becoming "AB".
    return juce::File::createLegalFileName(text.replace("/", juce::String::charToString(juce::juce_wchar{0x2215})));
}

// Builds the proposed file from the track's name without its extension and the target's shown
// name, in the order the translated pattern sets. The stem is empty without a track, and a master
// that is gone gives an empty File.
juce::File Downloads::suggested(int master, Delivery delivery) const
{
    Master const* m = desk.find(master);
    if (m == nullptr)
        return {};
    juce::String const stem =
        track.track() ? juce::File(juce::String::fromUTF8(track.track()->file.c_str())).getFileNameWithoutExtension()
                      : juce::String();
    juce::String const target = legalTarget(preciseName(shownTargetName(m->targetKey, m->targetName), m->fitOf != 0));
    juce::String const name = i18n::Phrasebook::fill(i18n::Phrasebook::shared().text("masterFileName"), {stem, target}) +
                              juce::String(delivery.extension());
    return musicFolder().getChildFile(name);
}

// The delivery is captured by value, so a format picked while the dialog is open does not alter
// this save. If this object has gone, the writer answers an empty text without reaching the
// runner.
meter::FileSaver::Writer Downloads::writer(int master, Delivery delivery)
{
    std::weak_ptr<bool> const living = alive;
    return [this, living, master, delivery](juce::File const& to) -> juce::String {
        if (living.lock() == nullptr)
            return {};
        return runner.save(master, to, delivery);
    };
}

} // namespace orvello::vantrel
