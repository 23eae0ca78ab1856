/*
 * Cuts the pane rows off the bottom of a body and leaves the rest to the wave. waveShare gives the
 * same split as a fraction, so its constants and the shares in of must change together.
 */
#include "vantrel/app/blocks/BodySplit.h"

#include <algorithm>

namespace orvello::vantrel
{

float BodySplit::waveShare(Desk::Cuts cuts)
{
    if (cuts.gainReduction && cuts.delta)
        return 0.5f;
    if (cuts.gainReduction || cuts.delta)
        return 1.0f - 1.0f / 3.0f;
    return 1.0f;
}

BodySplit::Rows BodySplit::of(juce::Rectangle<float> body, Desk::Cuts cuts)
{
    float const share = cuts.gainReduction && cuts.delta ? 0.25f : 1.0f / 3.0f;
    // Both panes are measured from the full height, not from what is left: 200 high with both
    // gives 50, 50 and 100 for the wave.
    float const d = share * body.getHeight();
    float h = body.getHeight();
    Rows rows;
    if (cuts.delta)
    {
        float const dh = std::min(h, d);
        rows.delta = {body.getX(), body.getY() + h - dh, body.getWidth(), dh};
        h -= dh;
    }
    if (cuts.gainReduction)
    {
        float const gh = std::min(h, d);
        rows.gainReduction = {body.getX(), body.getY() + h - gh, body.getWidth(), gh};
        h -= gh;
    }
    rows.wave = {body.getX(), body.getY(), body.getWidth(), h};
    return rows;
}

} // namespace orvello::vantrel
