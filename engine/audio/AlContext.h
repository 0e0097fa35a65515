#pragma once
// The attributes every OpenAL context of the game is made with (a zero-ended list of pairs for
// alcCreateContext): no auxiliary sends, as nothing here uses effect slots (OpenAL Soft then
// makes each of the voices it allocates with a context smaller: 0.7 MB less for its 256 voices);
// and the output limiter on whatever the output's sample type, so blasts piled on the music are
// pulled under full scale instead of clipping (OpenAL Soft leaves it off for float output).
extern const int kContextAttributes[];
