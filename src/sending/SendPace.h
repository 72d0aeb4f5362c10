#pragma once

// How fast a send run may go. Many providers refuse bursts: a run waits between messages and
// starts a new connection after a number of messages.
struct SendPace
{
    int perMinute = 0;       // messages per minute; 0 = no limit
    int perConnection = 100; // messages per connection; 0 = no limit

    // The least gap between the starts of two messages, in milliseconds; 0 when unlimited.
    long long gapMs() const { return perMinute > 0 ? 60000LL / perMinute : 0; }
};
