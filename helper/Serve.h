#pragma once

#include "linux/HelperProtocol.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// How long the helper gives its client, in both directions.
struct ServeLimits
{
    int requestMs = 5000; ///< a whole request, once its first byte has come (the wait for it has no end)
    int answerMs = 10000; ///< a whole answer, from its first byte: a client that stops reading is left
};

enum class ServeEnd {
    Closed,    ///< the client closed the channel between requests, or went away
    Malformed, ///< a request out of bounds, malformed or not complete in time (an error message went back)
    Stalled,   ///< the client did not take an answer in time
    Failed,    ///< a request could not be answered (its error message went back)
};

using Answerer = std::function<std::vector<uint8_t>(const helperproto::Request&)>;

/**
 * @brief Reads requests from in and writes each answer to out (a socket or pipe is made non-blocking) until
 * the channel ends; why says what ended it, for the record.
 */
ServeEnd Serve(int in, int out, const ServeLimits& limits, const Answerer& answer, std::string& why);

/** @brief Writes a whole frame within ms milliseconds (out non-blocking); 0, ETIMEDOUT or an errno value. */
int WriteFrame(int out, const std::vector<uint8_t>& frame, int ms);
