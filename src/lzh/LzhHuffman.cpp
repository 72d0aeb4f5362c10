#include "LzhHuffman.h"

#include <algorithm>
#include <vector>

int LzhHuffman::buildLengths(const quint32 *freq, int count, quint8 *lens)
{
    std::fill(lens, lens + count, quint8(0));
    std::vector<int> symbols;
    for (int i = 0; i < count; ++i) {
        if (freq[i])
            symbols.push_back(i);
    }
    const int used = int(symbols.size());
    if (used < 2)
        return used;

    // Build the tree with two sorted queues (leaves by weight, then merged nodes in creation order).
    std::stable_sort(symbols.begin(), symbols.end(), [freq](int a, int b) { return freq[a] < freq[b]; });
    const int nodes = 2 * used - 1;
    std::vector<quint64> weight(nodes);
    std::vector<int> parent(nodes, -1);
    for (int i = 0; i < used; ++i)
        weight[i] = freq[symbols[i]];
    int leaf = 0;
    int merged = used;
    int next = used;
    auto takeSmallest = [&]() {
        if (leaf < used && (merged >= next || weight[leaf] <= weight[merged]))
            return leaf++;
        return merged++;
    };
    while (next < nodes) {
        const int a = takeSmallest();
        const int b = takeSmallest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = next;
        ++next;
    }

    // Depth of every node; the root is the last one.
    std::vector<int> depth(nodes, 0);
    for (int i = nodes - 2; i >= 0; --i)
        depth[i] = depth[parent[i]] + 1;

    int lengthCount[64] = {};
    for (int i = 0; i < used; ++i)
        ++lengthCount[std::min(depth[i], maxLength)];

    // Clamping broke the prefix property: move leaves down until the Kraft sum is exact again.
    quint64 kraft = 0;
    for (int len = 1; len <= maxLength; ++len)
        kraft += quint64(lengthCount[len]) << (maxLength - len);
    while (kraft > (quint64(1) << maxLength)) {
        --lengthCount[maxLength];
        for (int len = maxLength - 1; len > 0; --len) {
            if (lengthCount[len]) {
                --lengthCount[len];
                lengthCount[len + 1] += 2;
                break;
            }
        }
        --kraft;
    }

    // Longest codes go to the rarest symbols (symbols[] is sorted by rising frequency).
    int position = 0;
    for (int len = maxLength; len > 0; --len) {
        for (int k = 0; k < lengthCount[len]; ++k)
            lens[symbols[position++]] = quint8(len);
    }
    return used;
}

void LzhHuffman::makeCodes(const quint8 *lens, int count, quint16 *codes)
{
    int lengthCount[maxLength + 1] = {};
    for (int i = 0; i < count; ++i)
        ++lengthCount[lens[i]];
    lengthCount[0] = 0;
    quint32 nextCode[maxLength + 2] = {};
    for (int len = 1; len <= maxLength; ++len)
        nextCode[len + 1] = (nextCode[len] + quint32(lengthCount[len])) << 1;
    for (int i = 0; i < count; ++i)
        codes[i] = lens[i] ? quint16(nextCode[lens[i]]++) : 0;
}
