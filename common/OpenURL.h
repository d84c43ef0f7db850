#pragma once

#include <QString>

class UiSeam;

/** @brief Whether a text looks like an address or a file path worth handing to the desktop. */
bool LooksLikeUrl(const QString& address);

/**
 * @brief Hands an address (a URL or a local file path) to the desktop's default program. A blank
 * address returns false; one that fails the address pattern shows the "Invalid url!" warning and
 * returns false. Otherwise returns what the desktop answered.
 */
bool OpenURL(UiSeam& seam, const QString& address);
