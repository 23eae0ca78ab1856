#pragma once

#include "core/toml/embedded/Document.h"
#include "core/toml/embedded/View.h"

#include <string_view>

namespace korvane::session::text {

namespace embedded {

/** The message catalogue: languages, messages.KEY.CODE sentences and terms.GROUP.KEY.CODE words. */
extern const toml::embedded::Document catalog;

/** The band-text documents, one per language code: the name and short description of each band. */
namespace bandText {
extern const toml::embedded::Document cs;
extern const toml::embedded::Document de;
extern const toml::embedded::Document en;
extern const toml::embedded::Document es;
extern const toml::embedded::Document fr;
extern const toml::embedded::Document it;
extern const toml::embedded::Document pl;
extern const toml::embedded::Document pt;
extern const toml::embedded::Document ro;
extern const toml::embedded::Document ru;
extern const toml::embedded::Document tr;
extern const toml::embedded::Document uk;
} // namespace bandText

} // namespace embedded

namespace detail {

/** The root table of the message catalogue. */
toml::embedded::View catalogRoot();

/** The root table of the number format document. */
toml::embedded::View formatRoot();

/** The root table of the band-text document of the language with this two-letter code; an empty
    View for any other text, upper-case codes and longer tags included. */
toml::embedded::View bandTextRoot(std::string_view code);

} // namespace detail

} // namespace korvane::session::text
