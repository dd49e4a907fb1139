#pragma once

namespace marlowave {

// How loading known speakers treats an id the database already holds.
enum class SpeakerInitializationMode {
    reset,     // reset the database first, then overwrite what survived it
    merge,     // fold the loaded speaker into the stored one
    overwrite, // replace the stored speaker
    skip,      // keep the stored speaker
};

}
