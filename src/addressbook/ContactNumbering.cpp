#include "ContactNumbering.h"

#include "TDataModule1.h"

#include <algorithm>

QString ContactNumbering::nextFreeCode(TDataModule1 &data, int startValue)
{
    const int first = std::max(startValue, 0) + 1;
    if (first > highestCode)
        return {};
    return data.nextFreeContactCode(first);
}
