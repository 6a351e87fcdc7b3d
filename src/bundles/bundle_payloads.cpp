/*
 * Renders the library manifest as indented JSON through its descriptor table.
 */
#include "bundles/bundle_payloads.h"

namespace velto::bundles {

std::string serialize_library_bundle_manifest(const LibraryBundleManifest& m) { return to_indented(to_json(m)); }

}  // namespace velto::bundles
