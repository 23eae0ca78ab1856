/*
 * Fills one record with the desk's identity, sizes, flags and hooks, after making the phrase book
 * and the text lookup ready for the screens that the record's factory will build.
 */
#include "vantrel/app/VantrelFace.h"

#include "measure/reports/VerdictWords.h"
#include "measure/SpokenLanguage.h"
#include "vantrel/app/desk/DeskScreen.h"
#include "vantrel/app/TextFace.h"
#include "vantrel/app/VantrelArt.h"
#include "vantrel/app/VantrelWords.h"

namespace orvello::vantrel
{

meter::AppFace vantrelFace (std::shared_ptr<const mcpclients::Registry> registry)
{
    // Words go in before the lookup is installed, because deskShellWords reads them from the
    // shared phrase book and returns an empty text for a missing key.
    useDeskWords();
    ShellWords::use (deskShellWords);

    meter::AppFace face;
    face.card = { "Mirrowen", "Vantrel", "vantrel", kMasteringProductPage, "vantrel", "Vantrel" };
    face.accent = 0xff9778ff;
    face.displayName = "Mirrowen Vantrel";
    // The lambda holds its own shared pointer, so the registry lives at least as long as this
    // factory, beyond the return of vantrelFace.
    face.makeScreen = [registry] (meter::TrackModel& model) -> std::unique_ptr<meter::TrackScreen> {
        auto screen = std::make_unique<DeskScreen> (model);
        if (registry != nullptr)
            screen->offerAiClients (registry);
        return screen;
    };
    face.width = 1440;
    face.height = 900;
    face.minWidth = 820;
    face.minHeight = 640;
    face.fixedAspect = false;
    face.screenFillsContent = false;
    face.playerShowsFile = false;
    face.showsPlayer = false;
    face.fileLineShowsForm = false;
    face.showsWaveViewBar = false;
    face.playerShowsListen = false;
    face.toolbarInHeader = true;
    face.titleNamesTrack = true;
    face.offersOtherProducts = false;
    face.asksUsageData = true;
    face.onStart = useTextFace;
    face.credits = { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE", "SQLite" };
    face.paintLogo = logoPainter();
    return face;
}

} // namespace orvello::vantrel
