#pragma once

// Counts operator new calls made on the calling thread between begin and end (the test binary's
// replacement lives in ChunkPipelineAllocationTest.cpp).
namespace AllocationCounting
{
void begin();
int end();
} // namespace AllocationCounting
