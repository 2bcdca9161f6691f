// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the speech service reads aloud with. The service makes the engine on a thread of its own
// and calls it there only; an engine may block in any call (a speech daemon that cannot open
// the audio output does), the program does not wait for it.
#include <QString>
#include <functional>
#include <memory>

namespace lumi {

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    // False when the engine cannot speak at all (no engine, no voice).
    virtual bool isAvailable() = 0;
    // Stops what is being read and starts the text in a voice of the language tag ("it-IT",
    // "zh-CN"; the default voice when the language has none). The engine reports the start and
    // the end of the utterance, or its failure, through the functions below, on its thread.
    virtual void say(const QString& text, const QString& languageTag) = 0;
    virtual void stop() = 0;
    std::function<void()> started;
    std::function<void()> ended;
    std::function<void()> failed;
};

// The system's engine: QTextToSpeech, speech-dispatcher when it is there.
std::unique_ptr<SpeechEngine> makeSystemSpeechEngine();

} // namespace lumi
