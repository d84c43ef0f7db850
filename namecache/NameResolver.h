#pragma once

#include "SocketFamily.h"

#include <QStringList>

#include <memory>

/**
 * @brief The blocking resolver call behind the worker pool. Implementations are called on worker threads,
 * possibly several at once, and must be thread-safe.
 */
class NameResolver
{
public:
    virtual ~NameResolver() = default;

    /**
     * @brief Resolves @p name: a numeric address to its host names when @p reverse, else a host name to its
     * address texts. Appends the answers to @p answers and returns 0, or the resolver's error code.
     */
    virtual int resolve(const QString& name, bool reverse, TSocketFamily family, QStringList& answers) = 0;

    /** @brief This machine's own host name, or empty when it cannot be had (the system's by default). */
    virtual QString localHostName();

    /** @brief The operating system's resolver (getaddrinfo / getnameinfo). */
    static std::shared_ptr<NameResolver> system();
};
