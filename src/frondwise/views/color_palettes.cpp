// The colour options of the chart forms, in the order they are offered:
// QUALITATIVE_SEQUENCES (code that yields one of plotly's qualitative colour
// sequences) and CONTINUOUS_SCALES (names of plotly's built-in continuous
// colour scales).
#include "frw.hpp"

namespace {

// Each name becomes the expression string px.colors.qualitative.<name> when the module is
// imported, so every entry must be an attribute under that plotly namespace; the list order is the
// order in which the forms offer the sequences.
const char *const QUALITATIVE_NAMES[] = {
    "Alphabet", "Antique", "Bold",   "D3",   "Dark2", "Dark24", "G10",
    "Light24",  "Pastel",  "Pastel1", "Pastel2", "Plotly", "Prism",  "Safe",
    "Set1",     "Set2",    "Set3",   "T10",  "Vivid",
};

// These names are passed on as plain strings with no prefix, so each must be a continuous scale
// name that plotly accepts as it stands.
const char *const CONTINUOUS_SCALES[] = {
    "aggrnyl",  "agsunset", "algae",    "amp",       "armyrose", "balance",    "blackbody",
    "bluered",  "blues",    "blugrn",   "bluyl",     "brbg",     "brwnyl",     "bugn",
    "bupu",     "burg",     "burgyl",   "cividis",   "curl",     "darkmint",   "deep",
    "delta",    "dense",    "earth",    "edge",      "electric", "emrld",      "fall",
    "geyser",   "gnbu",     "gray",     "greens",    "greys",    "haline",     "hot",
    "hsv",      "ice",      "icefire",  "inferno",   "jet",      "magenta",    "magma",
    "matter",   "mint",     "mrybm",    "mygbm",     "oranges",  "orrd",       "oryel",
    "peach",    "phase",    "picnic",   "pinkyl",    "piyg",     "plasma",     "plotly3",
    "portland", "prgn",     "pubu",     "pubugn",    "puor",     "purd",       "purp",
    "purples",  "purpor",   "rainbow",  "rdbu",      "rdgy",     "rdpu",       "rdylbu",
    "rdylgn",   "redor",    "reds",     "solar",     "spectral", "speed",      "sunset",
    "sunsetdark", "teal",   "tealgrn",  "tealrose",  "tempo",    "temps",      "thermal",
    "tropic",   "turbid",   "twilight", "viridis",   "ylgn",     "ylgnbu",     "ylorbr",
    "ylorrd",
};

} // namespace

// Both lists are built once, when the module is imported.
NB_MODULE(color_palettes, m) {
    frw::init_module(m);
    nb::list sequences;
    // Python str concatenation, e.g. "Bold" gives "px.colors.qualitative.Bold".
    for (const char *name : QUALITATIVE_NAMES)
        sequences.append(nb::str("px.colors.qualitative.") + nb::str(name));
    m.attr("QUALITATIVE_SEQUENCES") = sequences;
    nb::list scales;
    for (const char *name : CONTINUOUS_SCALES)
        scales.append(nb::str(name));
    m.attr("CONTINUOUS_SCALES") = scales;
}
