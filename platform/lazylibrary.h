#pragma once
// A shared library bound on first use. A program links only the libraries
// its start needs; one it needs now and then (HTTP, sound files) is loaded
// the first time it is used, so a start does not pay for loading it and
// everything it brings.

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

namespace qvn {

class LazyLibrary {
public:
    // Loads the first of the libraries that loads, each given by its name
    // without "lib" and ".so" and its major version; `what` names it in the
    // error ("The HTTP library (libcurl)").
    LazyLibrary(std::initializer_list<std::pair<const char*, int>> names, const QString& what);
    // Loads the module at this path (one of the suite's own).
    LazyLibrary(const QString& path, const QString& what);

    // Binds a function by its symbol; a missing one makes the library fail.
    template <typename F>
    void bind(F& slot, const char* symbol)
    {
        slot = library_.isLoaded() ? reinterpret_cast<F>(library_.resolve(symbol)) : nullptr;
        if (!slot && library_.isLoaded())
            missing_ << QLatin1String(symbol);
    }

    // Empty once the library is loaded and every function bound; otherwise
    // why it cannot be used. Once loaded, it stays for the rest of the run:
    // nothing unloads it.
    QString error() const;

private:
    QLibrary library_;
    QString what_;
    QStringList failures_;
    QStringList missing_;
};

}  // namespace qvn
