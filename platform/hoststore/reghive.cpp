#include "platform/hoststore/reghive.h"
#include "platform/hoststore/regnames.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace qvn {

using namespace detail;

// ------------------------------------------------------------------ RegKey

bool sameRegName(const QString& a, const QString& b)
{
    return sameFoldedName(a, b);
}

const RegValue* RegKey::find(const QString& name) const
{
    for (const auto& pair : values) {
        if (sameRegName(pair.first, name))
            return &pair.second;
    }
    return nullptr;
}

RegValue* RegKey::find(const QString& name)
{
    for (auto& pair : values) {
        if (sameRegName(pair.first, name))
            return &pair.second;
    }
    return nullptr;
}

// ------------------------------------------------------------ RegNameIndex

void RegNameIndex::clear()
{
    slots_.clear();
    count_ = 0;
}

void RegNameIndex::reserve(qsizetype count)
{
    qsizetype size = 16;
    while (size < 2 * count)
        size *= 2;
    if (size <= slots_.size())
        return;
    const QList<Slot> old = std::exchange(slots_, QList<Slot>(size, Slot{0, -1}));
    const size_t mask = size_t(size) - 1;
    for (const Slot& s : old) {
        if (s.at < 0)
            continue;
        size_t i = s.hash & mask;
        while (slots_[qsizetype(i)].at >= 0)
            i = (i + 1) & mask;
        slots_[qsizetype(i)] = s;
    }
}

void RegNameIndex::insert(size_t hash, int at)
{
    if (2 * (count_ + 1) > slots_.size())
        reserve(count_ + 1);
    const size_t mask = size_t(slots_.size()) - 1;
    size_t i = hash & mask;
    while (slots_[qsizetype(i)].at >= 0)
        i = (i + 1) & mask;
    slots_[qsizetype(i)] = Slot{quint32(hash), at};
    ++count_;
}

// ----------------------------------------------------------------- RegHive

namespace {

// A key path read once: its hash, its parent's, where its last component
// starts and whether it has no empty components.
struct PathScan {
    size_t hash = 0;
    size_t parentHash = 0;
    qsizetype lastSeparator = -1;
    bool clean = true;
};

PathScan scanPath(QStringView path)
{
    PathScan scan;
    char16_t lowered[256];
    if (path.size() <= qsizetype(std::size(lowered))) {
        qsizetype i = 0;
        for (; i < path.size(); ++i) {
            const char16_t c = path[i].unicode();
            if (c >= 128)
                break;
            if (c == u'\\') {
                scan.clean = scan.clean && i > 0 && i != scan.lastSeparator + 1;
                scan.lastSeparator = i;
            }
            lowered[i] = asciiLower(c);
        }
        if (i == path.size()) {
            scan.clean = scan.clean && (path.isEmpty() || scan.lastSeparator != path.size() - 1);
            scan.hash = qHash(QStringView(lowered, i), QHashSeed::globalSeed());
            if (scan.lastSeparator > 0)
                scan.parentHash = qHash(QStringView(lowered, scan.lastSeparator), QHashSeed::globalSeed());
            return scan;
        }
    }
    // Beyond ASCII (or very long): the same, from the text in lower case.
    scan.clean = isCleanPath(path);
    scan.lastSeparator = path.lastIndexOf(u'\\');
    scan.hash = pathHash(path);
    if (scan.lastSeparator > 0)
        scan.parentHash = pathHash(path.first(scan.lastSeparator));
    return scan;
}

}  // namespace

int RegHive::parsedKey(QStringView path, ParseTree& tree, const QString* made)
{
    const PathScan scan = scanPath(path);
    if (!scan.clean) {
        const QString cleaned = cleanPath(path.toString());
        return parsedKey(cleaned, tree, &cleaned);
    }
    // Keys mostly follow their parent or a sibling: those need no lookup.
    const QStringView up = path.first(std::max<qsizetype>(scan.lastSeparator, 0));
    const auto isUp = [&](int k) {
        return k >= 0 && tree.hash[k] == scan.parentHash && samePath(keys_[k].path, up);
    };
    int parent = -1;
    if (scan.lastSeparator > 0) {
        if (isUp(tree.last))
            parent = tree.last;
        else if (tree.last >= 0 && isUp(tree.parent[tree.last]))
            parent = tree.parent[tree.last];
    }
    // A key is made after its parent, so the last key made has no children
    // yet: a key under it is new, and needs no lookup either.
    if (parent < 0 || parent != keys_.size() - 1) {
        const int found = indexOf(path, scan.hash);
        if (found >= 0) {
            tree.last = found;
            return found;
        }
    }
    if (scan.lastSeparator > 0 && parent < 0 && (parent = indexOf(up, scan.parentHash)) < 0)
        parent = parsedKey(up, tree);  // made, with its own parents
    // In tree order a new key goes right after its parent's last descendant:
    // at the end while the parent is the last key or one of its ancestors.
    // Otherwise the keys are put in order once the whole file is read.
    if (!tree.reorder && parent >= 0) {
        int a = int(keys_.size()) - 1;
        while (a >= 0 && a != parent)
            a = tree.parent[a];
        tree.reorder = a != parent;
    }
    RegKey k;
    k.path = made ? *made : path.toString();
    keys_.append(std::move(k));
    tree.parent.append(parent);
    tree.hash.append(scan.hash);
    const int at = int(keys_.size()) - 1;
    index_.insert(scan.hash, at);
    tree.last = at;
    return at;
}

void RegHive::putInTreeOrder(const QList<int>& parent)
{
    // Depth first, the children of a key in the order they were first met:
    // where each key would stand had it been inserted in tree order.
    const int n = int(keys_.size());
    QList<int> firstChild(n, -1), nextSibling(n, -1), lastChild(n, -1), tops;
    for (int i = 0; i < n; ++i) {
        const int up = parent[i];
        if (up < 0) {
            tops.append(i);
            continue;
        }
        if (lastChild[up] < 0)
            firstChild[up] = i;
        else
            nextSibling[lastChild[up]] = i;
        lastChild[up] = i;
    }
    QList<int> newPosition(n, -1);
    int placed = 0;
    for (const int top : tops) {
        int i = top;
        while (i >= 0) {
            newPosition[i] = placed++;
            if (firstChild[i] >= 0) {
                i = firstChild[i];
                continue;
            }
            while (i != top && nextSibling[i] < 0)
                i = parent[i];
            i = i == top ? -1 : nextSibling[i];
        }
    }
    index_.remap([&](int at) { return newPosition[at]; });
    // The keys are moved to their places in the list they are in, one cycle
    // of the permutation after the other: no second list of keys is made.
    QList<int>& to = newPosition;
    for (int i = 0; i < n; ++i) {
        while (to[i] != i) {
            const int j = to[i];
            keys_.swapItemsAt(i, j);
            std::swap(to[i], to[j]);
        }
    }
}

void RegHive::reindex() const
{
    if (indexValid_)
        return;
    index_.clear();
    index_.reserve(keys_.size());
    for (int i = 0; i < keys_.size(); ++i)
        index_.insert(pathHash(keys_[i].path), i);
    indexValid_ = true;
}

int RegHive::indexOf(QStringView path) const
{
    return indexOf(path, pathHash(path));
}

int RegHive::indexOf(QStringView path, size_t hash) const
{
    reindex();
    return index_.find(hash, [&](int at) { return samePath(keys_[at].path, path); });
}

const RegKey* RegHive::key(const QString& path) const
{
    const int i = indexOf(path);
    return i < 0 ? nullptr : &keys_[i];
}

int RegHive::ensureKeyAt(const QString& path)
{
    const size_t hash = pathHash(path);
    const int existing = indexOf(path, hash);
    if (existing >= 0)
        return existing;
    const int bs = path.lastIndexOf(QLatin1Char('\\'));
    const int parent = bs > 0 ? ensureKeyAt(path.left(bs)) : -1;
    int insertAt = keys_.size();
    if (parent >= 0 && parent != keys_.size() - 1) {
        // A new key goes right after its parent's last descendant, so the
        // keys stay in tree order as regedit writes them.
        const QString prefix = lowerPath(QStringView(path).first(bs)) + QLatin1Char('\\');
        if (!startsWithLower(keys_.last().path, prefix)) {
            insertAt = parent + 1;
            while (insertAt < keys_.size() && startsWithLower(keys_[insertAt].path, prefix))
                ++insertAt;
        }
    }
    RegKey k;
    // A key keeps its whole path as it was first written, so an instance id
    // reads back as it was entered even when its parent was first written in
    // another case.
    k.path = path;
    if (insertAt == keys_.size()) {
        keys_.append(std::move(k));
    } else {
        keys_.insert(insertAt, std::move(k));
        index_.remap([insertAt](int at) { return at >= insertAt ? at + 1 : at; });
    }
    index_.insert(hash, insertAt);
    ++changes_;
    return insertAt;
}

const RegKey& RegHive::ensureKey(const QString& path)
{
    return keys_[ensureKeyAt(path)];
}

bool RegHive::removeKey(const QString& path)
{
    if (indexOf(path) < 0)
        return false;
    const QString prefix = path + QLatin1Char('\\');
    keys_.removeIf([&](const RegKey& k) {
        return path.isEmpty() || sameRegName(k.path, path) ||
               k.path.startsWith(prefix, Qt::CaseInsensitive);
    });
    indexValid_ = false;
    ++changes_;
    return true;
}

QStringList RegHive::subKeyNames(const QString& path) const
{
    QStringList out;
    const QString prefix = path.isEmpty() ? QString() : path + QLatin1Char('\\');
    for (const RegKey& k : keys_) {
        if (k.path.isEmpty() || !k.path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString rest = k.path.mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\')))
            out.append(rest);
    }
    return out;
}

std::optional<RegValue> RegHive::value(const QString& path, const QString& name) const
{
    const RegKey* k = key(path);
    const RegValue* v = k ? k->find(name) : nullptr;
    if (!v)
        return std::nullopt;
    return *v;
}

void RegHive::setValue(const QString& path, const QString& name, const RegValue& v)
{
    RegKey& k = keys_[ensureKeyAt(path)];
    if (RegValue* existing = k.find(name)) {
        if (*existing == v)
            return;
        *existing = v;
    } else {
        k.values.append({name, v});
    }
    ++changes_;
}

bool RegHive::removeValue(const QString& path, const QString& name)
{
    const int i = indexOf(path);
    if (i < 0)
        return false;
    auto& values = keys_[i].values;
    for (int j = 0; j < values.size(); ++j) {
        if (sameRegName(values[j].first, name)) {
            values.removeAt(j);
            ++changes_;
            return true;
        }
    }
    return false;
}

}  // namespace qvn
