# Writes res.xml from the template, with the sound and music groups the audio forge wrote.
#   cmake -DTEMPLATE=... -DAUDIO=.../audio-groups.xml -DOUT=.../res.xml -P MakeResXml.cmake
file(READ ${TEMPLATE} text)
set(audio "")
if(EXISTS ${AUDIO})
  file(READ ${AUDIO} audio)
else()
  message(WARNING "No ${AUDIO}: res.xml lists no sounds or songs")
endif()
string(REPLACE "@AUDIO_GROUPS@" "${audio}" text "${text}")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
