#pragma once

// The fifteen constants of this program's save protection: nine cipher keys
// and six masks, as 32 hexadecimal digits each. They were drawn at random
// once for Vosk and are its own; nothing else uses them. Saves are therefore
// consistent with this program alone: a save written here verifies and
// decrypts here, and a save written by the console itself does not.
// Changing any value makes every protected save already written unreadable,
// so they never change.

namespace zorvik::savedata::format {

inline constexpr const char* kCipherKeys[9] = {
    "922af257b9ae9872575dea0adb2535e6",  // K1: mode 1 hash key
    "1785541355043f521e0caee8c2bf79d2",  // K2: mode 1 header key
    "680f879c4eeb05e8e56cd4eb58fb2464",  // K3: mode 3 hash key
    "c649d1f40a885a6183ce588b23cb57c8",  // K4: mode 3 header key
    "b47735a383461215289e54d891899c98",  // K5: mode 5 hash key
    "8095d578c444f03366cf0592d0d4057b",  // K6: mode 5 header key
    "2739d9b8807f35588e1f7445873c55e7",  // K7: mode 1 stream key
    "4008da37f2a5403ce42ee3d43d3233ba",  // K8: mode 3 stream key
    "06e0f712e23f1e9b718ff9403497b3bb",  // K9: mode 5 stream key
};

inline constexpr const char* kMasks[6] = {
    "309c602be9d881eb44b91729ead616dd",  // M1: mode 3 hash mask
    "c1865de4cbb4dce1ac5aaf88c5ee18c7",  // M2: mode 3 seed mask
    "7a24a474e5cda0af158387fc28a7d659",  // M3: mode 3 header mask
    "d722ceaf6043c0669a287bc9b3367102",  // M4: mode 5 hash mask
    "a2da698aba54b626d76624f7a1154707",  // M5: mode 5 seed mask
    "d355ed1d675c95f814d4b6626169df80",  // M6: mode 5 header mask
};

}  // namespace zorvik::savedata::format
