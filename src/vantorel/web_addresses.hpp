// Web addresses shown on the final screen.
#pragma once

namespace vantorel {

// Home page of the network viewer that reads the map file.
inline constexpr const char* viewer_address = "https://www.vosviewer.com";

// Where the base map of all journals is published. The base map is supplied
// by the user; this is a placeholder on a domain reserved for documentation.
inline constexpr const char* basemap_address = "https://example.org/journals11/cited_all.txt";

}  // namespace vantorel
