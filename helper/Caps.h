#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

/**
 * @brief Leaves the process with nothing but the four capabilities the helper needs, in its permitted set
 * only (none effective, none inheritable or ambient, the bounding set cut where it may be), and without
 * the means to gain more. false with why when that cannot be made sure.
 */
bool DropToHelperCapabilities(std::string& why);

/** @brief Which of the four capabilities the process holds as permitted: HelperProtocol's Cap* bits. */
uint32_t HeldCapabilities();

/**
 * @brief Makes the given capabilities effective on the calling thread for the life of the object (a
 * thread started meanwhile inherits them), then none again.
 */
class RaisedCapabilities
{
public:
    RaisedCapabilities(std::initializer_list<int> caps);
    ~RaisedCapabilities();
    RaisedCapabilities(const RaisedCapabilities&) = delete;
    RaisedCapabilities& operator=(const RaisedCapabilities&) = delete;
};
