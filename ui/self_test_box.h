// The Morse table self-test as the window shows it: one message box.
#pragma once

namespace zandrel {
class TMorseMap;
}

// Checks a freshly built Morse map against the reference table and reports in
// one modal box: the information box "Morse map: OK (all 82 code match)", or a
// warning box "No match:" with one line per fault. Returns when it is closed.
void SelfTestMorse();

// The same check and report for a given map (a map with faults, in tests).
void SelfTestMorse(const zandrel::TMorseMap& Map);
