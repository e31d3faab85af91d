-- Makes a 48 kHz session with the plug-in on a track "main" (and a track "key"),
-- does what a user does through Ardour's own menus and controls, saves, quits.
-- env: SESS_DIR, SESS_NAME, PLUGTYPE=VST3|LV2, and the steps, in this order:
--   PRESET=<label>      a preset from Ardour's preset menu
--   PRESET2=<label>     then another
--   THRESH=<dB>         Threshold moved afterwards
--   KEYON=1             External Key on, the key track routed to the side-chain
--   LOOKAHEAD=<ms>      Lookahead moved
--   USERPRESET=<name>   the settings saved as a user preset, Threshold moved
--                       away, and the user preset loaded again from the menu
--                       (LV2; run headless, Ardour 7.3 never returns from loading
--                       a VST3 preset file: VST3PI::restartComponent, called from
--                       the plug-in's setComponentState, waits for a GUI thread
--                       there is none of. The VST3's preset is saved, not reloaded.)
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(os.getenv("SESS_DIR"), os.getenv("SESS_NAME"), 48000); assert(s); Session = s
local lv2 = os.getenv("PLUGTYPE") == "LV2"
local key = Session:new_audio_track(2, 2, nil, 1, "key", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local main = Session:new_audio_track(2, 2, nil, 1, "main", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Ostrawerk Tavik", lv2 and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "the plug-in is not found")
assert(main:add_processor_by_index(proc, 0, nil, true) == 0)
local pi = proc:to_insert(); local plug = pi:plugin(0)
ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)

local function ctrl(vst3name, lv2id)
  local a = proc:to_automatable()
  for p in a:all_automatable_params():iter() do
    local c = a:automation_control(p, false)
    if not c:isnil() then
      local n = c:name()
      if (lv2 and n:sub(-(#lv2id + 1)) == ":" .. lv2id) or (not lv2 and n == vst3name) then return c end
    end
  end
  error("no control " .. vst3name)
end
local function setThreshold(db)
  local v = tonumber(db); if not lv2 then v = (v + 40) / 40 end   -- the VST3's controls are normalised (a linear dB range)
  ctrl("Threshold", "threshold"):set_value(v, PBD.GroupControlDisposition.NoGroup)
  ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end
local function loadPreset(label)
  local pr = plug:preset_by_label(label)
  assert(pr and pr.valid, "no preset " .. label)
  assert(plug:load_preset(pr), "preset not loaded: " .. label)
  ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end

if (os.getenv("PRESET") or "") ~= "" then loadPreset(os.getenv("PRESET")) end
if (os.getenv("PRESET2") or "") ~= "" then loadPreset(os.getenv("PRESET2")) end
if (os.getenv("THRESH") or "") ~= "" then setThreshold(os.getenv("THRESH")) end
if (os.getenv("LOOKAHEAD") or "") ~= "" then
  -- The VST3's control is normalised: 0..20 ms with 5 ms at the centre is sqrt (ms / 20).
  local ms = tonumber(os.getenv("LOOKAHEAD"))
  ctrl("Lookahead", "lookahead"):set_value(lv2 and ms or math.sqrt(ms / 20), PBD.GroupControlDisposition.NoGroup)
  ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end
if os.getenv("KEYON") == "1" then
  ctrl("External Key", "keyInput"):set_value(1, PBD.GroupControlDisposition.NoGroup)
  assert(main:add_sidechain(proc))
  local sc = pi:sidechain_input(); assert(not sc:isnil(), "no side-chain input")
  local ko = key:output(); ko:disconnect_all(nil)
  for i = 0, sc:n_ports():n_audio() - 1 do
    ko:nth(math.min(i, ko:n_ports():n_audio() - 1)):connect(sc:nth(i):name())
  end
  ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end
local user = os.getenv("USERPRESET") or ""
if user ~= "" then
  local saved = plug:save_preset(user)
  assert(saved and saved.valid, "user preset not saved")
  if lv2 then
    setThreshold(-6)
    loadPreset(user)
  end
end
print("last_preset:", plug:last_preset().label)
Session:save_state("", false, false, false, false, false)
close_session()
quit()
