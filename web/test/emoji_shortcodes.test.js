// The emoji short-code table: its order, its names and the shape of its values.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMOJI_SHORTCODES, lookupEmoji } from '../src/editor/emoji_shortcodes.js';

// Every name in the order the ":" completion lists them ("100" comes first).
const NAMES = `
  smile smiley grinning grin laughing satisfied joy rofl sweat_smile blush slightly_smiling_face
  upside_down_face wink relaxed heart_eyes kissing_heart yum stuck_out_tongue
  stuck_out_tongue_winking_eye zany_face thinking face_with_raised_eyebrow neutral_face
  expressionless unamused roll_eyes smirk grimacing relieved pensive sleepy sleeping mask
  face_with_thermometer nauseated_face sneezing_face hot_face cold_face woozy_face dizzy_face
  exploding_head cowboy_hat_face partying_face sunglasses nerd_face confused worried frowning
  anguished open_mouth astonished flushed pleading_face fearful cold_sweat disappointed_relieved
  cry sob scream confounded persevere disappointed sweat weary tired_face yawning_face triumph rage
  angry cursing_face smiling_imp imp skull skull_and_crossbones poop hankey clown_face ghost alien
  robot smiley_cat heart_eyes_cat innocent angel heart orange_heart yellow_heart green_heart
  blue_heart purple_heart black_heart white_heart brown_heart broken_heart two_hearts
  sparkling_heart heartpulse heartbeat revolving_hearts cupid gift_heart heavy_heart_exclamation
  fire star star2 stars sparkles zap boom collision dizzy sweat_drops droplet dash thumbsup +1
  thumbsdown -1 ok_hand pinching_hand v crossed_fingers love_you_gesture metal call_me_hand
  point_left point_right point_up_2 point_down point_up raised_hand raised_back_of_hand
  vulcan_salute wave facepalm shrug clap raised_hands pray handshake muscle fist punch fist_left
  fist_right writing_hand nail_care selfie eyes eye brain rocket tada confetti_ball balloon gift
  trophy medal_sports 1st_place_medal 2nd_place_medal 3rd_place_medal crown gem ring bell bulb
  flashlight book books notebook memo pencil pencil2 pen page_facing_up clipboard pushpin
  round_pushpin paperclip scissors calendar date chart_with_upwards_trend
  chart_with_downwards_trend bar_chart lock unlock key mag mag_right link gear wrench hammer
  hammer_and_wrench nut_and_bolt computer desktop_computer keyboard printer iphone floppy_disk cd
  bug package inbox_tray outbox_tray envelope email e_mail incoming_envelope telephone hourglass
  hourglass_flowing_sand watch alarm_clock stopwatch warning no_entry no_entry_sign x o
  heavy_check_mark white_check_mark ballot_box_with_check heavy_multiplication_x heavy_plus_sign
  heavy_minus_sign heavy_division_sign question grey_question exclamation grey_exclamation bangbang
  interrobang 100 checkered_flag triangular_flag_on_post crossed_flags white_flag black_flag
  rainbow_flag recycle sos new ok cool free up copyright registered tm arrow_right arrow_left
  arrow_up arrow_down arrow_upper_right arrow_lower_right arrow_upper_left arrow_lower_left
  leftwards_arrow_with_hook arrow_right_hook arrows_clockwise repeat twisted_rightwards_arrows
  white_circle black_circle red_circle large_blue_circle green_circle yellow_circle orange_circle
  purple_circle brown_circle sunny sun partly_sunny cloud rain_cloud snowflake snowman zap_cloud
  ocean crescent_moon full_moon new_moon star_struck rainbow earth_americas earth_asia earth_africa
  globe_with_meridians coffee tea beer beers wine_glass cocktail pizza hamburger fries apple
  green_apple banana watermelon grapes strawberry cherries peach birthday cake cookie chocolate_bar
  candy lollipop cat dog mouse hamster rabbit fox_face bear panda_face koala tiger lion cow pig
  frog monkey_face see_no_evil hear_no_evil speak_no_evil chicken penguin bird baby_chick
  hatching_chick unicorn bee honeybee butterfly bug_ant spider snail whale dolphin fish octopus
  turtle snake dragon paw_prints evergreen_tree deciduous_tree palm_tree cactus herb
  four_leaf_clover maple_leaf fallen_leaf leaves mushroom seedling blossom sunflower rose tulip
  cherry_blossom hibiscus bouquet musical_note notes microphone headphones guitar art clapper
  movie_camera camera video_camera tv radio game_die dart soccer basketball football baseball
  tennis 8ball bowling car taxi bus airplane rocket_ship ship anchor house office hospital bank
  hotel school factory construction bomb gun pill syringe dna microscope telescope satellite
  battery electric_plug money_with_wings dollar moneybag credit_card chart shield crystal_ball
  hammer_pick balance_scale thought_balloon speech_balloon zzz anger sweat_smile_drop
`.trim().split(/\s+/);

// Names whose emoji carries the variation selector U+FE0F at its end.
const WITH_FE0F = `
  relaxed skull_and_crossbones heart heavy_heart_exclamation v point_up writing_hand eye pencil2
  pen scissors gear hammer_and_wrench desktop_computer keyboard printer envelope telephone
  stopwatch warning heavy_check_mark ballot_box_with_check heavy_multiplication_x bangbang
  interrobang white_flag recycle copyright registered tm arrow_right arrow_left arrow_up arrow_down
  arrow_upper_right arrow_lower_right arrow_upper_left arrow_lower_left leftwards_arrow_with_hook
  arrow_right_hook sunny sun cloud rain_cloud snowflake zap_cloud spider airplane shield
  hammer_pick balance_scale
`.trim().split(/\s+/);

const codePoints = (s) => [...s].map((c) => c.codePointAt(0).toString(16).toUpperCase());

test('the table holds every name once, in completion order with 100 first', () => {
  const keys = Object.keys(EMOJI_SHORTCODES);
  assert.equal(NAMES.length, 431);
  assert.deepEqual(keys, ['100', ...NAMES.filter((n) => n !== '100')]);
  for (const k of keys) assert.match(k, /^[a-z0-9_+-]+$/);
  assert.ok(Object.isFrozen(EMOJI_SHORTCODES));
});

test('twelve pairs of names share an emoji, every other emoji is used once', () => {
  const byValue = new Map();
  for (const [name, emoji] of Object.entries(EMOJI_SHORTCODES)) {
    byValue.set(emoji, [...(byValue.get(emoji) ?? []), name]);
  }
  assert.equal(byValue.size, 419);
  const shared = [...byValue.values()].filter((names) => names.length > 1);
  assert.deepEqual(shared.map((n) => n.join('/')).sort(), [
    'boom/collision', 'bee/honeybee', 'email/e_mail', 'innocent/angel', 'laughing/satisfied',
    'memo/pencil', 'poop/hankey', 'rocket/rocket_ship', 'sunny/sun', 'sweat_drops/sweat_smile_drop',
    'thumbsdown/-1', 'thumbsup/+1',
  ].sort());
});

test('values are one code point, with U+FE0F where the name needs it, or the rainbow flag', () => {
  const fe0f = new Set(WITH_FE0F);
  for (const [name, emoji] of Object.entries(EMOJI_SHORTCODES)) {
    const cps = codePoints(emoji);
    if (name === 'rainbow_flag') {
      assert.deepEqual(cps, ['1F3F3', 'FE0F', '200D', '1F308']);
    } else if (fe0f.has(name)) {
      assert.equal(cps.length, 2, name);
      assert.equal(cps[1], 'FE0F', name);
    } else {
      assert.equal(cps.length, 1, name);
    }
  }
});

test('telling rows', () => {
  const rows = [
    ['smile', '1F604'], ['laughing', '1F606'], ['hankey', '1F4A9'], ['angel', '1F607'],
    ['collision', '1F4A5'], ['sweat_smile_drop', '1F4A6'], ['+1', '1F44D'], ['-1', '1F44E'],
    ['rocket_ship', '1F680'], ['pencil', '1F4DD'], ['e_mail', '1F4E7'], ['sun', '2600 FE0F'],
    ['honeybee', '1F41D'], ['heart', '2764 FE0F'], ['100', '1F4AF'], ['zap_cloud', '1F329 FE0F'],
    ['rain_cloud', '1F327 FE0F'], ['hammer_pick', '2692 FE0F'], ['bug_ant', '1F41C'],
    ['snowman', '26C4'], ['fist', '270A'], ['x', '274C'], ['o', '2B55'], ['chart', '1F4B9'],
    ['date', '1F4C6'], ['cd', '1F4BF'],
  ];
  for (const [name, cps] of rows) assert.equal(codePoints(EMOJI_SHORTCODES[name]).join(' '), cps, name);
});

test('lookups lowercase the name and find only names of the table', () => {
  assert.equal(lookupEmoji('SMILE'), '\u{1F604}');
  assert.equal(lookupEmoji('Thumbsup'), lookupEmoji('+1'));
  for (const name of ['nosuchname', 'constructor', 'toString', '__proto__', 'hasOwnProperty', '']) {
    assert.equal(lookupEmoji(name), undefined, name);
  }
});
