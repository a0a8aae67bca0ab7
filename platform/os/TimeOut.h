// How long a connect, a connection test, a listing or a request may wait for
// a peer that does not answer: the connection's own time-out, or 15 seconds
// when it names none (0), as database clients commonly do.
#pragma once

namespace lv {

constexpr int kDefaultTimeOutSeconds = 15;

constexpr int effectiveTimeOut(int seconds)
{
    return seconds > 0 ? seconds : kDefaultTimeOutSeconds;
}

} // namespace lv
