/*
 * Decides what a parsed JSON-RPC message is and whether two ids name the same request. classify
 * starts from invalid and changes the kind only once the version and members fit, so its first
 * returns leave the message invalid.
 */
#include "mcp/Incoming.h"

namespace orvello::mcp {

bool isIdentifier(juce::var const& v)
{
    return v.isString() || v.isBinaryData() || v.isInt() || v.isInt64();
}

bool sameId(juce::var const& a, juce::var const& b)
{
    // Ids holding a NUL are binary; they match by their bytes and never match a plain string.
    if (a.isBinaryData() || b.isBinaryData())
        return a.isBinaryData() && b.isBinaryData() && *a.getBinaryData() == *b.getBinaryData();
    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();
    auto const isInteger = [](juce::var const& v) { return v.isInt() || v.isInt64(); };
    return isInteger(a) && isInteger(b) && static_cast<juce::int64>(a) == static_cast<juce::int64>(b);
}

Incoming classify(juce::var const& message)
{
    Incoming incoming;
    auto const* object = message.getDynamicObject();
    if (object == nullptr || message.isArray())
        return incoming;

    auto const& jsonrpc = object->getProperty("jsonrpc");
    // Presence is kept apart from value: a method call with "id": null has an id that is no
    // identifier, so it is invalid, not a notification.
    bool const hasId = object->hasProperty("id");
    auto const& id = object->getProperty("id");

    // Kept before any other test, so that an invalid message with a usable id is answered with it.
    if (hasId && isIdentifier(id))
        incoming.id = id;

    // The type counts too: the number 2.0 is refused.
    if (! jsonrpc.isString() || jsonrpc.toString() != "2.0")
        return incoming;

    auto const& method = object->getProperty("method");
    if (method.isString())
    {
        incoming.method = method.toString();
        incoming.params = object->getProperty("params");
        if (! hasId)
            incoming.kind = Incoming::Kind::notification;
        else if (isIdentifier(id))
            incoming.kind = Incoming::Kind::request;
        return incoming;
    }

    if (hasId && (object->hasProperty("result") || object->hasProperty("error")))
        incoming.kind = Incoming::Kind::response;
    return incoming;
}

} // namespace orvello::mcp
