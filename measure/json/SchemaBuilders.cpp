/*
 * Assembles small JSON Schema objects as ordered juce::var values, so that the result of one
 * builder can be nested in another.
 */
#include "measure/json/SchemaBuilders.h"

#include "measure/json/JsonWriter.h"

namespace orvello::json::schema
{

juce::var of (const char* type, const char* description)
{
    return object ({ { "type", text (type) }, { "description", text (description) } });
}

juce::var nullableNumber (const char* description)
{
    juce::Array<juce::var> types { juce::var ("number"), juce::var ("null") };
    return object ({ { "type", types }, { "description", text (description) } });
}

juce::var arrayOf (const juce::var& items, const char* description)
{
    // Copies of a juce::var share one DynamicObject, so without the clone a later change to items
    // would also alter this schema.
    return object ({ { "type", "array" }, { "items", items.clone() }, { "description", text (description) } });
}

juce::var objectOf (juce::DynamicObject* properties)
{
    // Takes a reference first, so that a freshly made object lives until the result refers to it.
    // Null gives empty properties and an empty required list.
    juce::DynamicObject::Ptr held (properties);
    juce::Array<juce::var> required;

    if (held != nullptr)
        for (const auto& property : held->getProperties())
            required.add (property.name.toString());

    const juce::var propertiesValue = held != nullptr ? juce::var (held.get()) : object ({});
    return object ({ { "type", "object" }, { "properties", propertiesValue }, { "required", required } });
}

} // namespace orvello::json::schema
