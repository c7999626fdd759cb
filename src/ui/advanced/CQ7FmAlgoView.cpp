#include "CQ7FmAlgoView.h"

namespace CQ7FmAlgo
{
View::View() = default;
View::~View() = default;
} // namespace CQ7FmAlgo
