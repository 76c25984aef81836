#pragma once

#include <QElapsedTimer>

// One turn of reading a connection's frames: a bounded number of frames or
// of milliseconds, then the event loop runs before the next turn.
class ReadTurn
{
public:
    static constexpr int MaxFrames = 200;
    static constexpr int MaxMs = 5;

    ReadTurn() { clock.start(); }
    // One more frame was taken.
    void Took() { ++frames; }
    bool Spent() const { return frames >= MaxFrames || clock.elapsed() >= MaxMs; }

private:
    QElapsedTimer clock;
    int frames = 0;
};
